vs_test(VsFxChannelMixTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_mix_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxMonoToStereo VsFxStereoToMono)

find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
vs_test(VsFxChannelMixPageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_mix_page_test.cpp
  LIBS VsEffectHarness Qt6::Test
  DEPENDS VsFxMonoToStereo VsFxStereoToMono VsFxSkin)
if(TARGET VsFxChannelMixPageTests)
  vs_add_resources(VsFxChannelMixPageTests ${CMAKE_SOURCE_DIR}/effects/framework/tests/page_host.rc ${CMAKE_CURRENT_LIST_DIR})
endif()
