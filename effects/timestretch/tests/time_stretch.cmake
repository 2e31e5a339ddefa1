vs_test(VsFxTimeStretchTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_stretch_test.cpp
  LIBS VsEffectHarness VsTimeStretchEffect
  DEPENDS VsFxTimeStretch)
