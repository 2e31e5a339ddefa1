set(VS_DOC_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VS_DOC_TEST_LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
vs_test(VsEditCommandTests SOURCES ${VS_DOC_TEST_DIR}/command_model_test.cpp LIBS ${VS_DOC_TEST_LIBS})
# Journals are outside input: the parsers run under AddressSanitizer too.
vs_test(VsEditHistoryTests SOURCES ${VS_DOC_TEST_DIR}/history_test.cpp LIBS ${VS_DOC_TEST_LIBS} LABELS asan)
# Replays of damaged and cut records of every command family.
vs_test(VsEditClipCommandTests SOURCES ${VS_DOC_TEST_DIR}/commands_test.cpp ${VS_DOC_TEST_DIR}/command_table.cpp LIBS ${VS_DOC_TEST_LIBS}
  LABELS asan)
vs_test(VsEditJournalRecordTests SOURCES ${VS_DOC_TEST_DIR}/journal_record_test.cpp ${VS_DOC_TEST_DIR}/record_fields_test.cpp LIBS ${VS_DOC_TEST_LIBS}
  LABELS asan)
vs_test_program(VsEditCrashChild ${VS_DOC_TEST_DIR}/crash_child.cpp ${VS_DOC_TEST_DIR}/edit_script.cpp)
target_link_libraries(VsEditCrashChild PRIVATE ${VS_DOC_TEST_LIBS})
vs_test(VsEditCrashTests SOURCES ${VS_DOC_TEST_DIR}/crash_test.cpp ${VS_DOC_TEST_DIR}/child_process.cpp LIBS VsCommon DEPENDS VsEditCrashChild)
vs_test(VsEditHistoryThreadTests SOURCES ${VS_DOC_TEST_DIR}/history_thread_test.cpp LIBS ${VS_DOC_TEST_LIBS} LABELS tsan)
