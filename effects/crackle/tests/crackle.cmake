vs_test(VsFxCrackleTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crackle_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxCrackle)
