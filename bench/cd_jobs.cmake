vs_benchmark(VsCdJobsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_jobs_bench.cpp
  LIBS VsEditorCd VsEditorDocumentTesting VsFileIoCore VsPlatformUi)
target_include_directories(VsCdJobsBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsCdJobsBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}" VS_TEST_DIR="${VS_TEST_DIR}")
add_dependencies(VsCdJobsBench VsFileIo VsGraphSource VsTrackWriter VsFxSampleType VsDivideFilter VsStreams VsBufIn
  VsWrWav VsRdWav VsCdBurnFake)
vs_editor_resources(VsCdJobsBench)
