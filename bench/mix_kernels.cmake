vs_benchmark(VsMixKernelsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mix_kernels_bench.cpp LIBS VsEngineCore)
