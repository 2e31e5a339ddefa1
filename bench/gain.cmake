vs_benchmark(VsGainBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/gain_bench.cpp LIBS VsEffectHarness)
add_dependencies(VsGainBench VsFxGain)
