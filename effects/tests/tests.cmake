vs_test(VsEffectPluginThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_plugins_threads_test.cpp
  LIBS VsEffectHarness LABELS tsan
  DEPENDS VsFxDcOffset VsFxNormalize VsFxSmoothing VsFxLoFi VsFxMonoToStereo VsFxStereoToMono VsFxSampleType)
vs_test(VsDynamicsPluginThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dynamics_plugins_threads_test.cpp
  LIBS VsEffectHarness LABELS tsan
  DEPENDS VsFxCompressor VsFxFilter VsFxReverb VsFxDelay VsFxModulator)
