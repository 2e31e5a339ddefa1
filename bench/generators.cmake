vs_benchmark(VsGeneratorsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/generators_bench.cpp LIBS VsEffectHarness)
add_dependencies(VsGeneratorsBench VsFxTone VsFxFmTone VsFxNoise VsFxSilence)
