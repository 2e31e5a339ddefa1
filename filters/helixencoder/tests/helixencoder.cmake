vs_test(VsHelixSessionTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helix_session_test.cpp
  LIBS VsHelixEncoderCore
  DEPENDS VsHelixEncoder encsession VsVideoGrab)
