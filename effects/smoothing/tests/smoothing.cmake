vs_test(VsFxSmoothingTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/smoothing_test.cpp
  LIBS VsEffectHarness VsSmoothingEffect
  DEPENDS VsFxSmoothing)

vs_effect_page_test(VsFxSmoothingPageTests ${CMAKE_CURRENT_LIST_DIR}/smoothing_page_test.cpp VsFxSmoothing)
