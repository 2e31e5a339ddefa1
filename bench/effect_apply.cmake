vs_benchmark(VsEffectApplyBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_apply_bench.cpp
  LIBS VsEditorEffectHost VsEditorDocument VsEditorDocumentTesting VsFileIoCore VsPlatformUi VsFftEqEffect)
target_include_directories(VsEffectApplyBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsEffectApplyBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}" VS_TEST_DIR="${VS_TEST_DIR}")
add_dependencies(VsEffectApplyBench VsFileIo VsGraphSource VsTrackWriter VsFxSampleType VsFxGain VsFxNormalize VsTestVst_gain
  VsFxFftEq VsFxCompressor VsFxNoiseGate VsFxLoFi)
vs_editor_resources(VsEffectApplyBench)
