vs_test(VsFilterCoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_core_test.cpp
  LIBS VsFilterEffect)
vs_test(VsFxFilterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_test.cpp
  LIBS VsEffectHarness VsFilterEffect
  DEPENDS VsFxFilter)

vs_effect_page_test(VsFxFilterPageTests ${CMAKE_CURRENT_LIST_DIR}/filter_page_test.cpp VsFxFilter)
if(TARGET VsFxFilterPageTests)
  target_link_libraries(VsFxFilterPageTests PRIVATE VsFilterGraph)
  target_compile_definitions(VsFxFilterPageTests PRIVATE VS_FILTER_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
