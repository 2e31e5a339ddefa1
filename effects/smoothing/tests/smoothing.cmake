vs_test(VsFxSmoothingTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/smoothing_test.cpp
  LIBS VsEffectHarness VsSmoothingEffect
  DEPENDS VsFxSmoothing)

find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
vs_test(VsFxSmoothingPageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/smoothing_page_test.cpp
  LIBS VsEffectHarness Qt6::Test
  DEPENDS VsFxSmoothing VsFxSkin)
if(TARGET VsFxSmoothingPageTests)
  vs_add_resources(VsFxSmoothingPageTests ${CMAKE_SOURCE_DIR}/effects/framework/tests/page_host.rc ${CMAKE_CURRENT_LIST_DIR})
endif()
