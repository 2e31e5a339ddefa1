vs_test(VsFxLoFiTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lofi_test.cpp
  LIBS VsEffectHarness VsLoFiEffect
  DEPENDS VsFxLoFi)

vs_effect_page_test(VsFxLoFiPageTests ${CMAKE_CURRENT_LIST_DIR}/lofi_page_test.cpp VsFxLoFi)
