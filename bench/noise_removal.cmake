vs_benchmark(VsNoiseRemovalBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_removal_bench.cpp LIBS VsSpectral)
