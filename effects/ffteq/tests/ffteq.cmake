vs_test(VsFftEqProcessorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fft_eq_processor_test.cpp
  LIBS VsFftEqEffect VsEffectHarness)
vs_test(VsFxFftEqTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fft_eq_filter_test.cpp
  LIBS VsEffectHarness VsFrequencyAnalysis VsFftEqEffect
  DEPENDS VsFxFftEq)

vs_effect_page_test(VsFxFftEqPageTests ${CMAKE_CURRENT_LIST_DIR}/fft_eq_page_test.cpp VsFxFftEq)
if(TARGET VsFxFftEqPageTests)
  target_link_libraries(VsFxFftEqPageTests PRIVATE VsFftEqPages VsFrequencyAnalysis)
  target_compile_definitions(VsFxFftEqPageTests PRIVATE VS_FFT_EQ_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
