vs_test(VsTrackReaderTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tracks_reader_test.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams
  DEPENDS VsTrackReader VsTrackWriter)
vs_test(VsTrackReaderStreamingTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tracks_reader_streaming_test.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams
  LABELS tsan
  DEPENDS VsTrackReader)
