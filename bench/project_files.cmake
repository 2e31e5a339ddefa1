vs_benchmark(VsProjectFilesBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/project_files_bench.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
