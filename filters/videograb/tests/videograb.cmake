vs_test(VsVideoGrabTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_grab_test.cpp
  LIBS VsPlatformGraph VsTestPushSource
  DEPENDS VsVideoGrab)
