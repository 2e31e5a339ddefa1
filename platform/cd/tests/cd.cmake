vs_test(VsPlatformCdTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/aspi_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sim_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim_record_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pz_helpers_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pz_wav_test.cpp
  LIBS VsPlatformCd LABELS asan)
