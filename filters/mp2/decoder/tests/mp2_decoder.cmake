vs_test(VsMp2DecoderCoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp2_decoder_core_test.cpp
  LIBS VsMp2TestSupport VsMp2DecoderCore
  LABELS asan)
