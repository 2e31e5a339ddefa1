vs_test(VsFxHumTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hum_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxHum)

vs_effect_page_test(VsFxRestorationPageTests ${CMAKE_CURRENT_LIST_DIR}/restoration_pages_test.cpp VsFxCrackle VsFxHum VsFxHiss)
if(TARGET VsFxRestorationPageTests)
  target_compile_definitions(VsFxRestorationPageTests PRIVATE VS_RESTORATION_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
