vs_test(VsMpegMuxGraphTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_mux_graph_test.cpp
  LIBS VsMpegMuxCore VsTestPushSource
  LABELS tsan asan)
vs_test(VsStreamMuxerTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_muxer_test.cpp
  LIBS VsMpegMuxCore
  LABELS asan)
