# The Settings sheet: its passes and pages offscreen, the engine's reading of the down-mix table,
# and the instance store's purge over real documents.
vs_shell_test(VsShellSettingsTests ${VS_SHELL_TEST_DIR}/settings_sheet_test.cpp)
if(TARGET VsShellSettingsTests)
  target_link_libraries(VsShellSettingsTests PRIVATE VsEngineCore)
endif()

vs_multitrack_doc_test(VsShellSettingsStoreTests ${VS_SHELL_TEST_DIR}/settings_store_test.cpp)
if(TARGET VsShellSettingsStoreTests)
  target_link_libraries(VsShellSettingsStoreTests PRIVATE VsEditorShell)
endif()
