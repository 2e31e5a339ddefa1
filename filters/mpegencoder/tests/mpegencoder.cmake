vs_test(VsMpegEncoderStreamTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_encoder_stream_test.cpp
  LIBS VsMpegEncoderCore VsTestPushSource)
