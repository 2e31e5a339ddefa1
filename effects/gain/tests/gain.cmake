vs_test(VsFxGainTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gain_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxGain)

find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
vs_test(VsFxGainPageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gain_page_test.cpp
  LIBS VsEffectHarness Qt6::Test
  DEPENDS VsFxGain VsFxSkin)
if(TARGET VsFxGainPageTests)
  vs_add_resources(VsFxGainPageTests ${CMAKE_CURRENT_LIST_DIR}/gain_page_test.rc ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(VsFxGainPageTests PRIVATE VS_GAIN_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
