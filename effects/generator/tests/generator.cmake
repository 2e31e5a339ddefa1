vs_test(VsGeneratorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/generator_test.cpp
  LIBS VsEffectHarness VsPlatformMedia
  DEPENDS VsFxTone)
