vs_benchmark(VsDocumentRoadsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/multitrack_roads_bench.cpp
  LIBS VsEditorDocument VsEditorDocumentTesting VsFileIoCore VsPlatformUi)
target_include_directories(VsDocumentRoadsBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsDocumentRoadsBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsDocumentRoadsBench VsFileIo)
vs_editor_resources(VsDocumentRoadsBench)
