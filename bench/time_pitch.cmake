vs_benchmark(VsTimePitchBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_pitch_bench.cpp LIBS VsEffectHarness VsTimeScale)
add_dependencies(VsTimePitchBench VsFxTimeStretch VsFxPitchShift)

find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
vs_benchmark(VsTimePitchPagesBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_pitch_pages_bench.cpp
  LIBS VsEffectHarness VsPitchShiftPage Qt6::Widgets Qt6::Test GTest::gtest)
vs_add_resources(VsTimePitchPagesBench ${CMAKE_SOURCE_DIR}/effects/framework/tests/page_host.rc ${CMAKE_SOURCE_DIR}/effects/framework/tests)
add_dependencies(VsTimePitchPagesBench VsFxNoiseRemove VsFxNoiseLearn VsFxTimeStretch VsFxPitchShift VsFxSkin)
