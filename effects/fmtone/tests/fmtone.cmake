vs_test(VsFxFmToneTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fm_tone_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxFmTone VsFxTone)

vs_effect_page_test(VsFxFmTonePageTests ${CMAKE_CURRENT_LIST_DIR}/fm_tone_page_test.cpp VsFxFmTone)
