vs_test(VsFxNoiseGateTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_gate_core_test.cpp ${CMAKE_CURRENT_LIST_DIR}/noise_gate_test.cpp
  LIBS VsEffectHarness VsNoiseGateEffect
  DEPENDS VsFxNoiseGate)
vs_test(VsFxNoiseGateThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_gate_threads_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxNoiseGate
  LABELS tsan)
