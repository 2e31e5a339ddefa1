vs_test(VsWrapperRenderTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wrapper_render_test.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams VsCommon
  DEPENDS VsRenderFilter VsGraphSource VsStreams VsBufIn VsWrWav VsWrAiff VsWrAu VsWrRaw VsRdWav)
