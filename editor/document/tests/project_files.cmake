# The project files of all generations, against files made from the layouts.
set(VS_PROJECT_FILE_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
vs_test(VsProjectFileTests SOURCES ${VS_PROJECT_FILE_TEST_DIR}/project_file_test.cpp
  ${VS_PROJECT_FILE_TEST_DIR}/project_file_support.cpp
  ${VS_PROJECT_FILE_TEST_DIR}/project_file_golden_test.cpp ${VS_PROJECT_FILE_TEST_DIR}/project_file_refusal_test.cpp
  ${VS_PROJECT_FILE_TEST_DIR}/project_file_legacy_test.cpp ${VS_PROJECT_FILE_TEST_DIR}/project_file_mutation_test.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon LABELS asan)
if(TARGET VsProjectFileTests)
  vs_add_resources(VsProjectFileTests ${VS_PROJECT_FILE_TEST_DIR}/project_file_test.rc)
endif()
# The saved files played through VsStreams' project reader, beside the engine's own mix.
vs_test(VsProjectFileRenderTests SOURCES ${VS_PROJECT_FILE_TEST_DIR}/project_file_render_test.cpp
  ${VS_PROJECT_FILE_TEST_DIR}/project_file_support.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon
  DEPENDS VsStreams VsRdProject VsRdWav)
if(TARGET VsProjectFileRenderTests)
  vs_add_resources(VsProjectFileRenderTests ${VS_PROJECT_FILE_TEST_DIR}/project_file_test.rc)
endif()
# Saves killed at their file events: the child runs the crash harness's script with this writer.
vs_test_program(VsProjectCrashChild ${VS_PROJECT_FILE_TEST_DIR}/project_crash_child.cpp
  ${VS_PROJECT_FILE_TEST_DIR}/edit_script.cpp)
target_link_libraries(VsProjectCrashChild PRIVATE VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
vs_test(VsProjectCrashTests SOURCES ${VS_PROJECT_FILE_TEST_DIR}/project_crash_test.cpp
  ${VS_PROJECT_FILE_TEST_DIR}/child_process.cpp
  LIBS VsCommon DEPENDS VsProjectCrashChild VsStreams VsRdProject)
