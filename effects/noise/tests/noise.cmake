vs_test(VsFxNoiseTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxNoise)

vs_effect_page_test(VsFxNoisePageTests ${CMAKE_CURRENT_LIST_DIR}/noise_page_test.cpp VsFxNoise)
