# Tests of the skinned controls and the time texts. The time-code sweep checks against libavutil.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VS_CONTROLS_AVUTIL REQUIRED IMPORTED_TARGET libavutil)

vs_shell_test(VsShellTimeTextTests ${VS_SHELL_TEST_DIR}/time_text_test.cpp)
if(TARGET VsShellTimeTextTests)
  target_link_libraries(VsShellTimeTextTests PRIVATE PkgConfig::VS_CONTROLS_AVUTIL)
endif()

vs_shell_test(VsShellControlsTests ${VS_SHELL_TEST_DIR}/knob_test.cpp ${VS_SHELL_TEST_DIR}/scroll_bar64_test.cpp
  ${VS_SHELL_TEST_DIR}/window_helpers_test.cpp ${VS_SHELL_TEST_DIR}/tips_test.cpp ${VS_SHELL_TEST_DIR}/set_value_test.cpp
  ${VS_SHELL_TEST_DIR}/skin_parts_test.cpp)

# The panes' base over a real document's view.
vs_multitrack_doc_test(VsShellPaneTests ${VS_SHELL_TEST_DIR}/zoom_button_test.cpp)
if(TARGET VsShellPaneTests)
  target_link_libraries(VsShellPaneTests PRIVATE VsEditorShell)
  target_compile_definitions(VsShellPaneTests PRIVATE VS_SHELL_TEST_DIR="${VS_SHELL_TEST_DIR}")
endif()
