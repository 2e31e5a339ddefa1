vs_benchmark(VsProjectRenderBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/project_render_bench.cpp LIBS VsCommon)
target_include_directories(VsProjectRenderBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsProjectRenderBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsProjectRenderBench VsStreams VsRdProject)
