vs_test(VsWrapperSourceTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wrapper_source_test.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams VsCommon
  DEPENDS VsSourceFilter VsTrackWriter VsStreams VsBufOut VsRdWav VsRdAiff VsRdAu VsRdRaw VsWrRaw)
