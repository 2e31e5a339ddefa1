vs_test(VsEngineStreamTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/streams_test.cpp LIBS VsEngineCore)
vs_test(VsEngineInstanceTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/instances_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enum_instances_test.cpp LIBS VsEngineCore)
vs_test(VsEngineSettingsTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_settings_test.cpp LIBS VsEngineCore)
vs_test(VsEngineExportTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_test.cpp LIBS VsEngine VsCommon)
vs_test(VsEngineEntryTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_entry_test.cpp LIBS VsEngineCore)
