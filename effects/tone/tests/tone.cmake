vs_test(VsFxToneTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tone_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxTone)

vs_effect_page_test(VsFxTonePageTests ${CMAKE_CURRENT_LIST_DIR}/tone_page_test.cpp VsFxTone)
if(TARGET VsFxTonePageTests)
  target_link_libraries(VsFxTonePageTests PRIVATE VsToneGenerator)
endif()
