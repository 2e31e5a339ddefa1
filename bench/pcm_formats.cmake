vs_benchmark(VsPcmFormatsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcm_formats_bench.cpp LIBS VsCommon)
target_include_directories(VsPcmFormatsBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsPcmFormatsBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsPcmFormatsBench VsStreams VsRdWav VsRdAiff VsWrAiff VsRdAu VsWrAu VsRdRaw VsWrRaw)
