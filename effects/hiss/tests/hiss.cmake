vs_test(VsFxHissTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hiss_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxHiss)
