vs_test(VsFftEqProcessorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fft_eq_processor_test.cpp
  LIBS VsFftEqEffect VsEffectHarness)
vs_test(VsFxFftEqTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fft_eq_filter_test.cpp
  LIBS VsEffectHarness VsFrequencyAnalysis VsFftEqEffect
  DEPENDS VsFxFftEq)
