vs_test(VsFxCrackleTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crackle_test.cpp
  LIBS VsEffectHarness VsCrackleEffect
  DEPENDS VsFxCrackle)
vs_test(VsFxCrackleThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crackle_threads_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxCrackle
  LABELS tsan)
