vs_test(VsFxNoiseTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_plugins_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxNoiseRemove VsFxNoiseLearn)
