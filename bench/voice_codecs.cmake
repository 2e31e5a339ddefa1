vs_benchmark(VsVoiceCodecsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/voice_codecs_bench.cpp LIBS VsCommon)
target_include_directories(VsVoiceCodecsBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsVoiceCodecsBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsVoiceCodecsBench VsStreams VsRdWav VsWrDss VsRdDss VsDssCore VsWrIcRec)
