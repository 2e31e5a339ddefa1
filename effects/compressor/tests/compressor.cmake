vs_test(VsDynamicsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dynamics_processor_test.cpp
  LIBS VsDynamics VsTestSupport)
vs_test(VsFxCompressorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compressor_test.cpp
  LIBS VsEffectHarness VsDynamics
  DEPENDS VsFxCompressor)

vs_effect_page_test(VsFxCompressorPageTests ${CMAKE_CURRENT_LIST_DIR}/compressor_page_test.cpp VsFxCompressor)
if(TARGET VsFxCompressorPageTests)
  target_link_libraries(VsFxCompressorPageTests PRIVATE VsCompressorGraph)
  target_compile_definitions(VsFxCompressorPageTests PRIVATE VS_COMPRESSOR_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
