vs_test(VsFxNoiseGeneratorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxNoise)

vs_effect_page_test(VsFxNoiseGeneratorPageTests ${CMAKE_CURRENT_LIST_DIR}/noise_page_test.cpp VsFxNoise)
