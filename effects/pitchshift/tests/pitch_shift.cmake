vs_test(VsFxPitchShiftTests OPTIMIZED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pitch_shift_test.cpp
  LIBS VsEffectHarness VsPitchShiftEffect
  DEPENDS VsFxPitchShift)
vs_test(VsFxTimePitchThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_pitch_threads_test.cpp
  LIBS VsEffectHarness LABELS tsan
  DEPENDS VsFxPitchShift VsFxTimeStretch)
vs_test(VsTimePitchPeerTests OPTIMIZED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_pitch_peers_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxPitchShift VsFxTimeStretch)

vs_effect_page_test(VsFxPitchShiftPageTests ${CMAKE_CURRENT_LIST_DIR}/pitch_shift_page_test.cpp VsFxPitchShift)
if(TARGET VsFxPitchShiftPageTests)
  target_link_libraries(VsFxPitchShiftPageTests PRIVATE VsPitchShiftPage)
  target_compile_definitions(VsFxPitchShiftPageTests PRIVATE VS_PITCH_SHIFT_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
