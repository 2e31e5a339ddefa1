vs_test(VsReverbCoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reverb_core_test.cpp
  LIBS VsReverbEffect)
vs_test(VsFxReverbTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reverb_test.cpp
  LIBS VsEffectHarness VsReverbEffect
  DEPENDS VsFxReverb)

vs_effect_page_test(VsFxReverbPageTests ${CMAKE_CURRENT_LIST_DIR}/reverb_pages_test.cpp VsFxReverb)
if(TARGET VsFxReverbPageTests)
  target_compile_definitions(VsFxReverbPageTests PRIVATE VS_REVERB_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
