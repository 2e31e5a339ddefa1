vs_benchmark(VsSampleSearchBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sample_search_bench.cpp LIBS VsViewModel VsEngineCore)
