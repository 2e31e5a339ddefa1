vs_benchmark(VsCdBurnBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_burn_bench.cpp LIBS VsCdBurnCore VsDiscWriterCore VsPlatformCd)
