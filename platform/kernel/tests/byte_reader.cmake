vs_test(VsKernelByteReaderTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/byte_reader_test.cpp LIBS VsPlatform
  LABELS asan)
