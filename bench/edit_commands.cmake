vs_benchmark(VsEditCommandsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/edit_commands_bench.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon VsPlatformUi)
