vs_test(VsFxNoiseGateTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_gate_core_test.cpp ${CMAKE_CURRENT_LIST_DIR}/noise_gate_test.cpp
  LIBS VsEffectHarness VsNoiseGateEffect
  DEPENDS VsFxNoiseGate)
vs_test(VsFxNoiseGateThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_gate_threads_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxNoiseGate
  LABELS tsan)

vs_effect_page_test(VsFxNoiseGatePageTests ${CMAKE_CURRENT_LIST_DIR}/noise_gate_page_test.cpp VsFxNoiseGate)
if(TARGET VsFxNoiseGatePageTests)
  target_compile_definitions(VsFxNoiseGatePageTests PRIVATE VS_NOISE_GATE_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
