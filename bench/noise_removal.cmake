vs_benchmark(VsNoiseRemovalBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_removal_bench.cpp LIBS VsSpectral VsEffectHarness)
if(TARGET VsNoiseRemovalBench)
  add_dependencies(VsNoiseRemovalBench VsFxNoiseRemove VsFxNoiseLearn)
endif()
