vs_test(VsReverbCoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reverb_core_test.cpp
  LIBS VsReverbEffect)
vs_test(VsFxReverbTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reverb_test.cpp
  LIBS VsEffectHarness VsReverbEffect
  DEPENDS VsFxReverb)
