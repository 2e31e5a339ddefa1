vs_test(VsModulationCoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/modulation_cores_test.cpp
  LIBS VsModulatorEffect)
vs_test(VsFxModulatorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/modulator_test.cpp
  LIBS VsEffectHarness VsModulatorEffect
  DEPENDS VsFxModulator)

vs_effect_page_test(VsFxModulatorPageTests ${CMAKE_CURRENT_LIST_DIR}/modulator_page_test.cpp VsFxModulator)
if(TARGET VsFxModulatorPageTests)
  target_compile_definitions(VsFxModulatorPageTests PRIVATE VS_MODULATOR_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
