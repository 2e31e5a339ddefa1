vs_test(VsFxChannelMixTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_mix_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxMonoToStereo VsFxStereoToMono)

vs_effect_page_test(VsFxChannelMixPageTests ${CMAKE_CURRENT_LIST_DIR}/channel_mix_page_test.cpp VsFxMonoToStereo VsFxStereoToMono)
