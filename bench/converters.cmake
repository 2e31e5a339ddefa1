vs_benchmark(VsConvertersBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/converters_bench.cpp LIBS VsCommon)
