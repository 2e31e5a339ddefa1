# The effect host's tests: the document test application over the real engine, with the
# plug-ins and processing filters of the program folder and the test VST plug-ins.
set(VS_EFFECTHOST_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VS_EFFECTHOST_PLUGINS VsGraphSource VsTrackWriter VsFxSampleType VsFxGain VsFxNormalize VsFxDcOffset
  VsFxMonoToStereo VsFxTone VsFxSilence VsFxNoise)

# One source, built as the variants the host filter's tests load.
foreach(variant gain mono split plain three bad four trio editor)
  vs_test_library(VsTestVst_${variant} ${VS_EFFECTHOST_TEST_DIR}/test_vst_plugin.cpp)
  string(TOUPPER ${variant} upper)
  target_compile_definitions(VsTestVst_${variant} PRIVATE VS_TEST_VST_${upper}=1)
  target_include_directories(VsTestVst_${variant} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(VsTestVst_${variant} PROPERTIES CXX_VISIBILITY_PRESET default)
  list(APPEND VS_EFFECTHOST_VST_PLUGINS VsTestVst_${variant})
endforeach()
# The plug-in with its own editor opens an X11 window in the one it is given.
target_link_libraries(VsTestVst_editor PRIVATE xcb)

add_library(VsEffectHostFixture STATIC ${VS_EFFECTHOST_TEST_DIR}/effect_host_fixture.cpp)
target_link_libraries(VsEffectHostFixture PUBLIC VsMultiTrackDocFixture VsEditorEffectHost VsTestSupport
  GTest::gtest)

function(vs_effect_host_test name)
  vs_test(${name} SOURCES ${ARGN} LIBS VsEffectHostFixture
    DEPENDS ${VS_EFFECTHOST_PLUGINS} ${VS_EFFECTHOST_VST_PLUGINS} VsShellTestNoEntry LABELS tsan)
  if(TARGET ${name})
    vs_editor_resources(${name})
  endif()
endfunction()
vs_effect_host_test(VsEffectHostTableTests ${VS_EFFECTHOST_TEST_DIR}/effect_table_test.cpp)
vs_effect_host_test(VsEffectHostRenderTests ${VS_EFFECTHOST_TEST_DIR}/render_graph_test.cpp
  ${VS_EFFECTHOST_TEST_DIR}/reverse_mute_test.cpp)
vs_effect_host_test(VsGraphWorkerTests ${VS_EFFECTHOST_TEST_DIR}/graph_worker_test.cpp
  ${VS_EFFECTHOST_TEST_DIR}/graph_worker_jobs_test.cpp)
vs_effect_host_test(VsEffectWorkerTests ${VS_EFFECTHOST_TEST_DIR}/generator_worker_test.cpp
  ${VS_EFFECTHOST_TEST_DIR}/effect_preview_worker_test.cpp)
# Single-threaded: no thread sanitizer stage; the stored settings are outside input for AddressSanitizer.
vs_test(VsEffectPresetTests SOURCES ${VS_EFFECTHOST_TEST_DIR}/registry_presets_test.cpp
  ${VS_EFFECTHOST_TEST_DIR}/dx_plugin_enumerator_test.cpp LIBS VsEffectHostFixture DEPENDS VsFxGain VsShellTestNoEntry
  LABELS asan)
if(TARGET VsEffectPresetTests)
  vs_editor_resources(VsEffectPresetTests)
endif()
# Outside plug-ins of the tests, registered into the test's hive by the registration tool.
vs_test_library(VsTestDxPlugins ${VS_EFFECTHOST_TEST_DIR}/test_dx_plugins.cpp)
target_include_directories(VsTestDxPlugins PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(VsTestDxPlugins PRIVATE VsPlatformGraph VsPlatformUi)
# The dialogs' windows are Qt's: no sanitizer stage.
vs_test(VsEffectDialogTests SOURCES ${VS_EFFECTHOST_TEST_DIR}/plugin_host_dialog_test.cpp
  ${VS_EFFECTHOST_TEST_DIR}/dx_plugin_host_test.cpp
  ${VS_EFFECTHOST_TEST_DIR}/sample_type_dialog_test.cpp ${VS_EFFECTHOST_TEST_DIR}/generator_dialog_test.cpp
  ${VS_EFFECTHOST_TEST_DIR}/fft_dialog_test.cpp LIBS VsEffectHostFixture
  DEPENDS ${VS_EFFECTHOST_PLUGINS} VsFxNoiseLearn VsFxFftEq VsShellTestNoEntry VsRegister VsTestDxPlugins VsShellChild)
if(TARGET VsEffectDialogTests)
  vs_editor_resources(VsEffectDialogTests)
  # The picture tests read the reference images beside them and the skin of the build.
  target_compile_definitions(VsEffectDialogTests PRIVATE VS_EFFECTHOST_TEST_DIR="${VS_EFFECTHOST_TEST_DIR}")
endif()
vs_effect_host_test(VsVstHostTests ${VS_EFFECTHOST_TEST_DIR}/vst_host_test.cpp)
# The VST dialog's windows are Qt's: no sanitizer stage.
vs_test(VsVstDialogTests SOURCES ${VS_EFFECTHOST_TEST_DIR}/vst_plugin_dialog_test.cpp LIBS VsEffectHostFixture
  DEPENDS ${VS_EFFECTHOST_PLUGINS} ${VS_EFFECTHOST_VST_PLUGINS} VsShellTestNoEntry)
if(TARGET VsVstDialogTests)
  vs_editor_resources(VsVstDialogTests)
endif()
if(TARGET VsVstHostTests)
  target_link_libraries(VsVstHostTests PRIVATE VsEffectHarness)
endif()
# The processing tools' dialogs: UI-thread code over the real document, no sanitizer stage.
function(vs_processing_tool_test name)
  vs_test(${name} SOURCES ${ARGN} LIBS VsEffectHostFixture DEPENDS ${VS_EFFECTHOST_PLUGINS} VsFindSpace VsDivideFilter VsStreams VsBufIn VsWrWav)
  if(TARGET ${name})
    vs_editor_resources(${name})
    # The picture tests read the reference images beside them and the skin of the build.
    target_compile_definitions(${name} PRIVATE VS_EFFECTHOST_TEST_DIR="${VS_EFFECTHOST_TEST_DIR}")
  endif()
endfunction()
vs_processing_tool_test(VsFadeToolTests ${VS_EFFECTHOST_TEST_DIR}/fade_tools_test.cpp)
vs_processing_tool_test(VsHandleBarTests ${VS_EFFECTHOST_TEST_DIR}/handle_bars_test.cpp)
vs_processing_tool_test(VsSplitToolTests ${VS_EFFECTHOST_TEST_DIR}/split_tools_test.cpp)
vs_processing_tool_test(VsEffectLauncherTests ${VS_EFFECTHOST_TEST_DIR}/effect_launcher_test.cpp)
# The effect chain with an entry of every kind: the test VST plug-ins and the test library's DMO.
vs_processing_tool_test(VsEffectChainTests ${VS_EFFECTHOST_TEST_DIR}/effect_chain_dialog_test.cpp)
if(TARGET VsEffectChainTests)
  add_dependencies(VsEffectChainTests ${VS_EFFECTHOST_VST_PLUGINS} VsTestGraphRegistered)
endif()
