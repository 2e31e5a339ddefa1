# The track structure, effect result, resample, refresh, trim and per-channel file commands.
set(VS_STRUCTURE_COMMANDS_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
vs_test(VsEditStructureCommandTests SOURCES ${VS_STRUCTURE_COMMANDS_TEST_DIR}/structure_commands_test.cpp
  ${VS_STRUCTURE_COMMANDS_TEST_DIR}/command_table.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
if(TARGET VsEditStructureCommandTests)
  vs_add_resources(VsEditStructureCommandTests ${VS_EDITOR_DIR}/document/multitrack_doc.rc)
endif()
# Paste runs on the GUI thread under the offscreen platform, with the program's clipboard.
vs_test(VsEditPasteCommandTests SOURCES ${VS_STRUCTURE_COMMANDS_TEST_DIR}/paste_command_test.cpp
  ${VS_STRUCTURE_COMMANDS_TEST_DIR}/command_table.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
if(TARGET VsEditPasteCommandTests)
  vs_add_resources(VsEditPasteCommandTests ${VS_EDITOR_DIR}/document/multitrack_doc.rc)
endif()
vs_test(VsChannelTempFilesTests SOURCES ${VS_STRUCTURE_COMMANDS_TEST_DIR}/channel_temp_files_test.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
# A recording take killed while its files grow, in a child process, and restored in another.
vs_test_program(VsRecordingTakeChild ${VS_STRUCTURE_COMMANDS_TEST_DIR}/recording_take_child.cpp)
target_link_libraries(VsRecordingTakeChild PRIVATE VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
vs_test(VsRecordingTakeTests SOURCES ${VS_STRUCTURE_COMMANDS_TEST_DIR}/recording_take_test.cpp
  ${VS_STRUCTURE_COMMANDS_TEST_DIR}/child_process.cpp LIBS VsCommon DEPENDS VsRecordingTakeChild)
