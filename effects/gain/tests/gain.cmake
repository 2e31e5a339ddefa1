vs_test(VsFxGainTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gain_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxGain)
