vs_benchmark(VsMp2CodecBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp2_codec_bench.cpp LIBS VsTestPushSource VsPlatformGraph)
target_include_directories(VsMp2CodecBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsMp2CodecBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsMp2CodecBench VsMp2Encoder VsMp2Decoder)
