vs_test(VsMpegEncoderLibraryTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_encoder_library_test.cpp
  LIBS VsPlatformMedia LABELS asan)
