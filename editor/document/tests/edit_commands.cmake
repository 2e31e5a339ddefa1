# The sample, clipboard, delete and drop, envelope, marker and property commands, and the amplitude
# range dialog. The tests compile the document's resource script for its texts and its dialog.
set(VS_EDIT_COMMANDS_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
function(vs_edit_command_test name source)
  vs_test(${name} SOURCES ${VS_EDIT_COMMANDS_TEST_DIR}/${source} ${VS_EDIT_COMMANDS_TEST_DIR}/command_table.cpp ${ARGN}
    LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
  if(TARGET ${name})
    vs_add_resources(${name} ${VS_EDITOR_DIR}/document/multitrack_doc.rc)
  endif()
endfunction()
vs_edit_command_test(VsEditEnvelopeCommandTests envelope_commands_test.cpp)
vs_edit_command_test(VsEditMarkerCommandTests marker_commands_test.cpp)
vs_edit_command_test(VsEditPropertyCommandTests property_commands_test.cpp)
vs_edit_command_test(VsEditDeleteDropCommandTests delete_drop_commands_test.cpp)
vs_edit_command_test(VsEditClipboardCommandTests clipboard_commands_test.cpp)
vs_edit_command_test(VsAmplitudeDialogTests amplitude_dialog_test.cpp)
if(TARGET VsAmplitudeDialogTests)
  target_compile_definitions(VsAmplitudeDialogTests PRIVATE VS_DOCUMENT_TEST_DIR="${VS_EDIT_COMMANDS_TEST_DIR}")
endif()
