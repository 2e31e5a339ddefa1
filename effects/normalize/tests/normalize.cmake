vs_test(VsFxNormalizeTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/normalize_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxNormalize)

find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
vs_test(VsFxNormalizePageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/normalize_page_test.cpp
  LIBS VsEffectHarness Qt6::Test
  DEPENDS VsFxNormalize VsFxSkin)
if(TARGET VsFxNormalizePageTests)
  vs_add_resources(VsFxNormalizePageTests ${CMAKE_SOURCE_DIR}/effects/framework/tests/page_host.rc ${CMAKE_CURRENT_LIST_DIR})
endif()
