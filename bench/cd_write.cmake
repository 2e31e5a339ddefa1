vs_benchmark(VsCdWriteBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_write_bench.cpp LIBS VsDriveLib VsPlatformCd)
