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
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
vs_test(VsHelixPageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helix_page_test.cpp
  LIBS VsTestPushSource VsPlatformUi Qt6::Test
  DEPENDS VsHelixEncoder encsession)
if(TARGET VsHelixPageTests)
  target_compile_definitions(VsHelixPageTests PRIVATE VS_HELIX_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
vs_test(VsHelixSdkTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helix_sdk_test.cpp
  LIBS VsPlatform)
