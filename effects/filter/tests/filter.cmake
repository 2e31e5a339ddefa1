vs_test(VsFilterCoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_core_test.cpp
  LIBS VsFilterEffect)
vs_test(VsFxFilterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_test.cpp
  LIBS VsEffectHarness VsFilterEffect
  DEPENDS VsFxFilter)
