# The view's windows in the program, over its real application and the engine.
set(VS_VIEW_WINDOW_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
vs_test(VsViewWindowTests SOURCES ${VS_VIEW_WINDOW_TEST_DIR}/view_window_test.cpp
  ${VS_VIEW_WINDOW_TEST_DIR}/view_tool_windows_test.cpp
  ${VS_VIEW_WINDOW_TEST_DIR}/view_input_test.cpp
  ${VS_VIEW_WINDOW_TEST_DIR}/view_drag_test.cpp
  ${VS_VIEW_WINDOW_TEST_DIR}/view_selection_press_test.cpp
  ${VS_VIEW_WINDOW_TEST_DIR}/view_handle_mode_test.cpp
  LIBS VsView VsEditorShell VsEditorDocumentTesting Qt6::Test
  DEPENDS VsEditor VsStreams VsEngine VsFileIo VsTrackReader VsTrackWriter)
if(TARGET VsViewWindowTests)
  vs_editor_resources(VsViewWindowTests)
  target_include_directories(VsViewWindowTests PRIVATE ${CMAKE_SOURCE_DIR}/editor/shell/tests)
  target_compile_definitions(VsViewWindowTests PRIVATE VS_VIEW_TEST_DIR="${VS_VIEW_WINDOW_TEST_DIR}")
endif()
