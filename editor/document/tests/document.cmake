set(VS_DOC_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VS_DOC_TEST_LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
vs_test(VsEditCommandTests SOURCES ${VS_DOC_TEST_DIR}/command_model_test.cpp LIBS ${VS_DOC_TEST_LIBS})
vs_test(VsEditHistoryTests SOURCES ${VS_DOC_TEST_DIR}/history_test.cpp LIBS ${VS_DOC_TEST_LIBS})
