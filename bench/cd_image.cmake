vs_benchmark(VsCdImageBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_image_bench.cpp LIBS VsDriveLib)
