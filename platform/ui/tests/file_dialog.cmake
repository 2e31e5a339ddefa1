vs_test(VsUiFileDialogTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_dialog_test.cpp LIBS VsPlatformUi)
if(TARGET VsUiFileDialogTests)
  vs_add_resources(VsUiFileDialogTests ${CMAKE_CURRENT_LIST_DIR}/file_dialog_test.rc ${CMAKE_CURRENT_LIST_DIR})
endif()
