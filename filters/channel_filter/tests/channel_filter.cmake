vs_test(VsChannelFilterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_transform_test.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams
  DEPENDS VsChannelFilter VsGraphSource VsTrackWriter)
