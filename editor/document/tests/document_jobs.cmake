# The document's long jobs over the effect host's test application, with the program folder's
# filters and plug-ins: mixdown, bounce, sample type, the effect and plug-in commands and the envelope
# mode.
set(VS_DOC_JOBS_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VS_DOC_JOBS_PLUGINS VsTrackReader VsTrackWriter VsGraphSource VsFxSampleType VsFxGain VsFxSilence VsFxTone
  VsFxNoise VsShellTestNoEntry)
# The dialogs' windows are Qt's: no sanitizer stage.
vs_test(VsDocumentJobTests SOURCES ${VS_DOC_JOBS_TEST_DIR}/document_jobs_test.cpp
  ${VS_DOC_JOBS_TEST_DIR}/envelope_mode_test.cpp ${VS_DOC_JOBS_TEST_DIR}/plugin_commands_test.cpp
  LIBS VsEffectHostFixture DEPENDS ${VS_DOC_JOBS_PLUGINS} VsTestVst_gain)
if(TARGET VsDocumentJobTests)
  vs_editor_resources(VsDocumentJobTests)
endif()
vs_test(VsTrackGraphThreadTests SOURCES ${VS_DOC_JOBS_TEST_DIR}/track_graph_test.cpp LIBS VsEffectHostFixture
  DEPENDS ${VS_DOC_JOBS_PLUGINS} LABELS tsan)
if(TARGET VsTrackGraphThreadTests)
  vs_editor_resources(VsTrackGraphThreadTests)
endif()
