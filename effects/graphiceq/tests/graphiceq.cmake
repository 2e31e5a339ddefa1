vs_test(VsGraphicEqProcessorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphic_eq_processor_test.cpp
  LIBS VsGraphicEqEffect VsEffectHarness)
vs_test(VsFxGraphicEqTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphic_eq_filter_test.cpp
  LIBS VsEffectHarness VsGraphicEqEffect
  DEPENDS VsFxGraphicEq)
vs_test(VsEqualizerThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/eq_threads_test.cpp
  LIBS VsEffectHarness LABELS tsan
  DEPENDS VsFxParamEq VsFxGraphicEq VsFxFftEq)

vs_effect_page_test(VsFxGraphicEqPageTests ${CMAKE_CURRENT_LIST_DIR}/graphic_eq_page_test.cpp VsFxGraphicEq)
if(TARGET VsFxGraphicEqPageTests)
  target_link_libraries(VsFxGraphicEqPageTests PRIVATE VsGraphicEqPages)
  target_compile_definitions(VsFxGraphicEqPageTests PRIVATE VS_GRAPHIC_EQ_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
