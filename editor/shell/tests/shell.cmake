# Tests of editor/shell. Each links the shell library and the program's resources.
set(VS_SHELL_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

# A COM server for the loader: class {5EE1...0001} makes objects of IUnknown and refuses the rest.
vs_test_library(VsShellTestServer ${VS_SHELL_TEST_DIR}/test_server.cpp)
target_link_libraries(VsShellTestServer PRIVATE VsPlatform)
vs_test_library(VsShellTestNoEntry ${VS_SHELL_TEST_DIR}/test_no_entry.cpp)
target_link_libraries(VsShellTestNoEntry PRIVATE VsPlatform)
# A library whose file version is 5.3.2600.2180, copied under the probe's library names.
vs_test_library(VsShellTestVersion ${VS_SHELL_TEST_DIR}/test_no_entry.cpp)
target_link_libraries(VsShellTestVersion PRIVATE VsPlatform)
vs_add_resources(VsShellTestVersion ${VS_SHELL_TEST_DIR}/test_version.rc)

function(vs_shell_test name)
  vs_test(${name} SOURCES ${ARGN} LIBS VsEditorShell Qt6::Test
    DEPENDS VsShellTestServer VsShellTestNoEntry VsShellTestVersion VsEditor VsStreams VsEngine VsFileIo)
  if(TARGET ${name})
    vs_editor_resources(${name})
    target_compile_definitions(${name} PRIVATE VS_SHELL_TEST_DIR="${VS_SHELL_TEST_DIR}")
  endif()
endfunction()

vs_shell_test(VsShellStartupTests ${VS_SHELL_TEST_DIR}/startup_test.cpp)
vs_shell_test(VsShellInstanceTests ${VS_SHELL_TEST_DIR}/instance_test.cpp)
vs_shell_test(VsShellMainFrameTests ${VS_SHELL_TEST_DIR}/main_frame_test.cpp)
vs_shell_test(VsShellPartsTests ${VS_SHELL_TEST_DIR}/error_text_test.cpp ${VS_SHELL_TEST_DIR}/document_menu_test.cpp ${VS_SHELL_TEST_DIR}/program_dll_test.cpp
  ${VS_SHELL_TEST_DIR}/probe_test.cpp ${VS_SHELL_TEST_DIR}/helpers_test.cpp ${VS_SHELL_TEST_DIR}/lists_test.cpp)
vs_shell_test(VsShellOpenCommandsTests ${VS_SHELL_TEST_DIR}/open_commands_test.cpp)
vs_shell_test(VsShellProgressTests ${VS_SHELL_TEST_DIR}/progress_test.cpp)
vs_shell_test(VsShellFileHelperTests ${VS_SHELL_TEST_DIR}/file_helper_road_test.cpp)
if(TARGET VsShellFileHelperTests)
  target_link_libraries(VsShellFileHelperTests PRIVATE VsFileIoCore)
endif()
vs_shell_test(VsShellCaptionTests ${VS_SHELL_TEST_DIR}/caption_test.cpp)
vs_shell_test(VsShellToolWindowTests ${VS_SHELL_TEST_DIR}/tool_windows_test.cpp)
vs_shell_test(VsShellChildFrameTests ${VS_SHELL_TEST_DIR}/child_frame_test.cpp)
vs_shell_test(VsShellPluginMenuTests ${VS_SHELL_TEST_DIR}/plugin_menus_test.cpp)
vs_shell_test(VsShellRecoveryTests ${VS_SHELL_TEST_DIR}/recovery_test.cpp)
