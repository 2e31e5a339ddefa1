vs_test(VsFxDcOffsetTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dc_offset_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxDcOffset)

find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
vs_test(VsFxDcOffsetPageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dc_offset_page_test.cpp
  LIBS VsEffectHarness Qt6::Test
  DEPENDS VsFxDcOffset VsFxSkin)
if(TARGET VsFxDcOffsetPageTests)
  vs_add_resources(VsFxDcOffsetPageTests ${CMAKE_SOURCE_DIR}/effects/framework/tests/page_host.rc ${CMAKE_CURRENT_LIST_DIR})
endif()
