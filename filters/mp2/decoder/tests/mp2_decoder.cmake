vs_test(VsMp2DecoderFilterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp2_decoder_filter_test.cpp
  LIBS VsMp2TestSupport VsMp2DecoderCore VsFilterCore VsPlatformGraph
  DEPENDS VsMp2Decoder
  LABELS asan)
