vs_benchmark(VsWmaCodecsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/wma_codecs_bench.cpp LIBS VsCommon)
target_include_directories(VsWmaCodecsBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsWmaCodecsBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsWmaCodecsBench VsStreams VsRdWma VsRdWav VsWrWma)
