vs_test(VsDelayCoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/delay_processor_test.cpp
  LIBS VsDelayEffect)
vs_test(VsFxDelayTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/delay_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxDelay)

vs_effect_page_test(VsFxDelayPageTests ${CMAKE_CURRENT_LIST_DIR}/delay_page_test.cpp VsFxDelay)
if(TARGET VsFxDelayPageTests)
  target_compile_definitions(VsFxDelayPageTests PRIVATE VS_DELAY_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
