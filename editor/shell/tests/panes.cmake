# The view's panes and the control edit session: their arithmetic without a window, and the panes
# over a real document with a stand-in host.
set(VS_PANES_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
vs_multitrack_doc_test(VsShellViewPaneTests ${VS_PANES_TEST_DIR}/panes_logic_test.cpp ${VS_PANES_TEST_DIR}/panes_test.cpp)
if(TARGET VsShellViewPaneTests)
  target_link_libraries(VsShellViewPaneTests PRIVATE VsEditorShell)
  target_compile_definitions(VsShellViewPaneTests PRIVATE VS_SHELL_TEST_DIR="${VS_PANES_TEST_DIR}")
  # The header's mix button bounces a track through the track graph's filters.
  add_dependencies(VsShellViewPaneTests VsTrackReader VsTrackWriter VsGraphSource)
endif()
