vs_benchmark(VsRendererClockBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_clock_bench.cpp LIBS VsPlatformGraph)
