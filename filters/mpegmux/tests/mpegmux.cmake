vs_test(VsMpegMuxGraphTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_mux_graph_test.cpp
  LIBS VsMpegMuxCore VsTestPushSource
  LABELS tsan asan)
vs_test(VsStreamMuxerTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_muxer_test.cpp
  LIBS VsMpegMuxCore
  LABELS asan)
vs_test(VsEsScannerTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/es_scanner_test.cpp
  LIBS VsMpegMuxCore
  LABELS asan)
vs_test(VsMpegMuxFilterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_mux_filter_test.cpp
  LIBS VsMpegMuxCore VsTestPushSource
  LABELS asan)
