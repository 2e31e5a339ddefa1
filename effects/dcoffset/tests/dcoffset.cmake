vs_test(VsFxDcOffsetTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dc_offset_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxDcOffset)

vs_effect_page_test(VsFxDcOffsetPageTests ${CMAKE_CURRENT_LIST_DIR}/dc_offset_page_test.cpp VsFxDcOffset)
