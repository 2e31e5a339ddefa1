vs_test(VsHelixSessionTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helix_session_test.cpp
  LIBS VsHelixEncoderCore
  DEPENDS VsHelixEncoder encsession VsVideoGrab)
vs_test(VsHelixEncoderTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helix_encoder_test.cpp
  LIBS VsHelixEncoderCore VsTestPushSource
  DEPENDS VsHelixEncoder encsession)
vs_test(VsHelixReaderTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helix_readers_test.cpp
  LIBS VsHelixEncoderCore
  DEPENDS encsession
  LABELS asan)
vs_test(VsHelixThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helix_threads_test.cpp
  LIBS VsHelixEncoderCore VsTestPushSource
  DEPENDS VsHelixEncoder encsession
  LABELS tsan)
