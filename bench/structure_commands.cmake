vs_benchmark(VsStructureCommandsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/structure_commands_bench.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
