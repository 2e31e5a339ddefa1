vs_benchmark(VsFileHelperBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_helper_bench.cpp LIBS VsFileIoCore)
target_include_directories(VsFileHelperBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsFileHelperBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsFileHelperBench VsFileIo)
