vs_test(VsParamEqProcessorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/param_eq_processor_test.cpp ${CMAKE_CURRENT_LIST_DIR}/param_eq_sox_test.cpp
  LIBS VsParamEqEffect VsEffectHarness)
vs_test(VsFxParamEqTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/param_eq_filter_test.cpp
  LIBS VsEffectHarness VsParamEqEffect
  DEPENDS VsFxParamEq)

vs_effect_page_test(VsFxParamEqPageTests ${CMAKE_CURRENT_LIST_DIR}/param_eq_page_test.cpp VsFxParamEq)
if(TARGET VsFxParamEqPageTests)
  target_link_libraries(VsFxParamEqPageTests PRIVATE VsParamEqPages VsParamEqEffect)
  target_compile_definitions(VsFxParamEqPageTests PRIVATE VS_PARAM_EQ_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
