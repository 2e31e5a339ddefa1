vs_test(VsSampleTypeCoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sample_type_core_test.cpp
  LIBS VsSampleTypeCore)

vs_test(VsFxSampleTypeTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sample_type_test.cpp
  LIBS VsEffectHarness VsSampleTypeCore
  DEPENDS VsFxSampleType)

find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
vs_test(VsFxSampleTypePageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sample_type_page_test.cpp
  LIBS VsEffectHarness Qt6::Test
  DEPENDS VsFxSampleType VsFxSkin)
if(TARGET VsFxSampleTypePageTests)
  vs_add_resources(VsFxSampleTypePageTests ${CMAKE_SOURCE_DIR}/effects/framework/tests/page_host.rc ${CMAKE_CURRENT_LIST_DIR})
endif()
