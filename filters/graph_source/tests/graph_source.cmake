vs_test(VsGraphSourceTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_source_test.cpp ${CMAKE_SOURCE_DIR}/filters/graph_source/block_convert.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams
  DEPENDS VsGraphSource VsTrackWriter)
vs_test(VsGraphSourceStreamingTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_source_streaming_test.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams
  LABELS tsan
  DEPENDS VsGraphSource)
