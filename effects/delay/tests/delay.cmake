vs_test(VsDelayCoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/delay_processor_test.cpp
  LIBS VsDelayEffect)
vs_test(VsFxDelayTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/delay_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxDelay)
