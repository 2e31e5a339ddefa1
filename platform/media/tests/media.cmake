vs_test(VsMediaAcmTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/acm_manager_test.cpp ${CMAKE_CURRENT_LIST_DIR}/acm_codecs_test.cpp
  LIBS VsPlatformMedia)
vs_test(VsMediaVideoReaderTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_reader_test.cpp LIBS VsPlatformMedia LABELS asan)
vs_test(VsMediaWmRuntimeTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/wm_runtime_test.cpp LIBS VsPlatformMedia LABELS tsan asan)
