vs_test(VsTrackWriterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tracks_writer_test.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams
  DEPENDS VsGraphSource VsTrackWriter)
