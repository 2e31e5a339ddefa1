vs_test(VsDynamicsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dynamics_processor_test.cpp
  LIBS VsDynamics VsTestSupport)
vs_test(VsFxCompressorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compressor_test.cpp
  LIBS VsEffectHarness VsDynamics
  DEPENDS VsFxCompressor)
