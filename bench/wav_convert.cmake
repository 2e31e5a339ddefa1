vs_benchmark(VsWavConvertBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/wav_convert_bench.cpp LIBS VsCommon)
target_include_directories(VsWavConvertBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsWavConvertBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsWavConvertBench VsStreams VsRdWav VsWrWav)
