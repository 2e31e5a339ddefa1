vs_test(VsParamEqProcessorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/param_eq_processor_test.cpp ${CMAKE_CURRENT_LIST_DIR}/param_eq_sox_test.cpp
  LIBS VsParamEqEffect VsEffectHarness)
vs_test(VsFxParamEqTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/param_eq_filter_test.cpp
  LIBS VsEffectHarness VsParamEqEffect
  DEPENDS VsFxParamEq)
