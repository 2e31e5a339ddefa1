vs_test(VsFxNormalizeTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/normalize_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxNormalize)

vs_effect_page_test(VsFxNormalizePageTests ${CMAKE_CURRENT_LIST_DIR}/normalize_page_test.cpp VsFxNormalize)
