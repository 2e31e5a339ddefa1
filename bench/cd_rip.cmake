vs_benchmark(VsCdRipBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_rip_bench.cpp LIBS VsCdRipCore VsPlatformCd)
