vs_test(VsMp2EncoderFilterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp2_encoder_filter_test.cpp ${VS_MP2_DIR}/encoder/mp2_encoder_filter.cpp
  LIBS VsMp2TestSupport VsTestPushSource VsFilterCore VsPlatformGraph VsPlatformUi
  DEPENDS VsMp2Encoder)
vs_test(VsMp2EncoderThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp2_encoder_thread_test.cpp
  LIBS VsMp2TestSupport VsTestPushSource VsPlatformGraph VsPlatformUi
  DEPENDS VsMp2Encoder
  LABELS tsan)
