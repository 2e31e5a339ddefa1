vs_test(VsGraphicEqProcessorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphic_eq_processor_test.cpp
  LIBS VsGraphicEqEffect VsEffectHarness)
vs_test(VsFxGraphicEqTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphic_eq_filter_test.cpp
  LIBS VsEffectHarness VsGraphicEqEffect
  DEPENDS VsFxGraphicEq)
vs_test(VsEqualizerThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/eq_threads_test.cpp
  LIBS VsEffectHarness LABELS tsan
  DEPENDS VsFxParamEq VsFxGraphicEq VsFxFftEq)
