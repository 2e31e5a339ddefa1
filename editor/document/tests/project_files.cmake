# The project files of all generations, against files made from the layouts.
set(VS_PROJECT_FILE_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
vs_test(VsProjectFileTests SOURCES ${VS_PROJECT_FILE_TEST_DIR}/project_file_test.cpp
  ${VS_PROJECT_FILE_TEST_DIR}/project_file_support.cpp
  ${VS_PROJECT_FILE_TEST_DIR}/project_file_golden_test.cpp ${VS_PROJECT_FILE_TEST_DIR}/project_file_refusal_test.cpp
  ${VS_PROJECT_FILE_TEST_DIR}/project_file_legacy_test.cpp ${VS_PROJECT_FILE_TEST_DIR}/project_file_mutation_test.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
if(TARGET VsProjectFileTests)
  vs_add_resources(VsProjectFileTests ${VS_PROJECT_FILE_TEST_DIR}/project_file_test.rc)
endif()
