vs_benchmark(VsSplitToolsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/split_tools_bench.cpp
  LIBS VsEditorEffectHost VsEditorDocument VsEditorDocumentTesting VsFileIoCore VsPlatformUi)
target_include_directories(VsSplitToolsBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsSplitToolsBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsSplitToolsBench VsFileIo VsGraphSource VsFindSpace VsDivideFilter VsStreams VsBufIn VsWrWav VsRdWav)
vs_editor_resources(VsSplitToolsBench)
