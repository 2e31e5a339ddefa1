vs_benchmark(VsCdDriveBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_drive_bench.cpp LIBS VsDriveLib VsPlatformCd)
