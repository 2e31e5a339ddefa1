vs_test(VsModulationCoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/modulation_cores_test.cpp
  LIBS VsModulatorEffect)
vs_test(VsFxModulatorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/modulator_test.cpp
  LIBS VsEffectHarness VsModulatorEffect
  DEPENDS VsFxModulator)
