vs_test(VsFxHumTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hum_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxHum)
