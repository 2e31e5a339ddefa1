vs_benchmark(VsCodecsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/codecs_bench.cpp LIBS VsCommon)
target_include_directories(VsCodecsBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsCodecsBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsCodecsBench VsStreams VsRdMp3 VsRdWav VsWrOgg VsRdWma VsWrWma)
