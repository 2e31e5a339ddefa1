vs_test(VsFxTimeStretchTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_stretch_test.cpp
  LIBS VsEffectHarness VsTimeStretchEffect
  DEPENDS VsFxTimeStretch)

vs_effect_page_test(VsFxTimeStretchPageTests ${CMAKE_CURRENT_LIST_DIR}/time_stretch_page_test.cpp VsFxTimeStretch)
if(TARGET VsFxTimeStretchPageTests)
  target_link_libraries(VsFxTimeStretchPageTests PRIVATE VsTimeStretchPage)
  target_compile_definitions(VsFxTimeStretchPageTests PRIVATE VS_TIME_STRETCH_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
