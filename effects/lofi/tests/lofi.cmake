vs_test(VsFxLoFiTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lofi_test.cpp
  LIBS VsEffectHarness VsLoFiEffect
  DEPENDS VsFxLoFi)

find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
vs_test(VsFxLoFiPageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lofi_page_test.cpp
  LIBS VsEffectHarness Qt6::Test
  DEPENDS VsFxLoFi VsFxSkin)
if(TARGET VsFxLoFiPageTests)
  vs_add_resources(VsFxLoFiPageTests ${CMAKE_SOURCE_DIR}/effects/framework/tests/page_host.rc ${CMAKE_CURRENT_LIST_DIR})
endif()
