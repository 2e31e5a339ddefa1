vs_test(VsSampleTypeCoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sample_type_core_test.cpp
  LIBS VsSampleTypeCore)

vs_test(VsFxSampleTypeTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sample_type_test.cpp
  LIBS VsEffectHarness VsSampleTypeCore
  DEPENDS VsFxSampleType)

vs_effect_page_test(VsFxSampleTypePageTests ${CMAKE_CURRENT_LIST_DIR}/sample_type_page_test.cpp VsFxSampleType)
