vs_benchmark(VsVideoEncodersBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_encoders_bench.cpp
  LIBS VsVcmEncoderCore VsHelixEncoderCore VsTestPushSource)
target_include_directories(VsVideoEncodersBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsVideoEncodersBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsVideoEncodersBench VsHelixEncoder encsession)
