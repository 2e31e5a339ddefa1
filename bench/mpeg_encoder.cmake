vs_benchmark(VsMpegEncoderBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_encoder_bench.cpp
  LIBS VsMpegEncoderCore VsTestPushSource)
target_include_directories(VsMpegEncoderBench PRIVATE ${CMAKE_SOURCE_DIR})
