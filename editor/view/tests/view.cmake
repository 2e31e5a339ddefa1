set(VS_VIEW_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
vs_test(VsMarkerCollectionTests SOURCES ${VS_VIEW_TEST_DIR}/marker_collection_test.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument LABELS asan)
vs_multitrack_doc_test(VsSelectionTests ${VS_VIEW_TEST_DIR}/wave_edit_tool_test.cpp)
vs_test(VsJournalRecoveryTests SOURCES ${VS_VIEW_TEST_DIR}/journal_recovery_test.cpp
  ${VS_VIEW_TEST_DIR}/../../document/tests/command_table.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
vs_shell_test(VsViewDialogTests ${VS_VIEW_TEST_DIR}/dialogs_test.cpp ${VS_VIEW_TEST_DIR}/properties_test.cpp
  ${VS_VIEW_TEST_DIR}/small_dialogs_test.cpp ${VS_VIEW_TEST_DIR}/selection_fields_test.cpp
  ${VS_VIEW_TEST_DIR}/marker_list_model_test.cpp ${VS_VIEW_TEST_DIR}/edit_markers_test.cpp
  ${VS_VIEW_TEST_DIR}/../../document/tests/command_table.cpp)
if(TARGET VsViewDialogTests)
  target_include_directories(VsViewDialogTests PRIVATE ${VS_SHELL_TEST_DIR})
  target_link_libraries(VsViewDialogTests PRIVATE VsView VsEditorDocumentTesting)
  target_compile_definitions(VsViewDialogTests PRIVATE VS_VIEW_TEST_DIR="${VS_VIEW_TEST_DIR}")
endif()
