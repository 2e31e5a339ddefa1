vs_test(VsVcmEncoderTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vcm_encoder_test.cpp
  LIBS VsPlatformGraph VsPlatformMedia VsTestPushSource
  DEPENDS VsVcmEncoder)
