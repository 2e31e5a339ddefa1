vs_test(VsChannelAssignTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_assign_test.cpp LIBS VsStreamsCore)

# The dialogs as the loaded VsStreams shows them, on the UI layer.
vs_test(VsSpeakerAssignDialogTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/speaker_assign_dialog_test.cpp
  LIBS VsCommon VsPlatformUi
  DEPENDS VsStreams)
if(TARGET VsSpeakerAssignDialogTests)
  target_compile_definitions(VsSpeakerAssignDialogTests PRIVATE VS_DIALOG_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
