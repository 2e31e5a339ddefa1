# The commands that bring stream instances into a document, and the transaction.
set(VS_FILE_COMMANDS_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
vs_test(VsEditFileCommandTests SOURCES ${VS_FILE_COMMANDS_TEST_DIR}/file_commands_test.cpp
  ${VS_FILE_COMMANDS_TEST_DIR}/command_table.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
