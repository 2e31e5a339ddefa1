vs_benchmark(VsCdRipBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_rip_bench.cpp LIBS VsCdRipCore VsPlatformCd VsCommon)
target_include_directories(VsCdRipBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsCdRipBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsCdRipBench VsStreams VsRdCda VsCdRip)
