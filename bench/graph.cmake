vs_benchmark(VsGraphBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_bench.cpp LIBS VsPlatformGraph)
