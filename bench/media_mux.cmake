vs_benchmark(VsMediaMuxBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_mux_bench.cpp
  LIBS VsMpegMuxCore VsDvMuxCore VsTestPushSource)
target_include_directories(VsMediaMuxBench PRIVATE ${CMAKE_SOURCE_DIR})
