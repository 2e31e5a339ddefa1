vs_benchmark(VsRegistryBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_bench.cpp LIBS VsPlatform)
