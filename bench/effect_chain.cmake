vs_benchmark(VsEffectChainBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_chain_bench.cpp
  LIBS VsEditorEffectHost VsEditorDocument VsEditorDocumentTesting VsFileIoCore VsPlatformUi)
target_include_directories(VsEffectChainBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsEffectChainBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}" VS_TEST_DIR="${VS_TEST_DIR}")
add_dependencies(VsEffectChainBench VsFileIo VsGraphSource VsTrackWriter VsFxGain VsFxDcOffset VsTestVst_gain
  VsTestGraphRegistered)
vs_editor_resources(VsEffectChainBench)
