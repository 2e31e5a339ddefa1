vs_benchmark(VsDiscKitBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/disc_kit_bench.cpp LIBS VsPlatformCd)
