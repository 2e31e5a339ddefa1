vs_test(VsMpegEncoderStreamTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_encoder_stream_test.cpp
  LIBS VsMpegEncoderCore VsTestPushSource
  LABELS asan)
vs_test(VsMpegEncoderFilterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_encoder_filter_test.cpp
  LIBS VsMpegEncoderCore VsTestPushSource
  DEPENDS VsMpegEncoder)
vs_test(VsMpegEncoderPageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_encoder_page_test.cpp
  LIBS VsMpegEncoderCore VsTestPushSource
  DEPENDS VsMpegEncoder)
vs_test(VsMpegEncoderRulesTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_encoder_rules_test.cpp
  LIBS VsMpegEncoderCore VsTestPushSource
  LABELS tsan asan)
vs_test(VsMpegEncoderThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_encoder_thread_test.cpp
  LIBS VsMpegEncoderCore VsTestPushSource
  LABELS tsan)
