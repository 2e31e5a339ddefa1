vs_test_library(VsUserPostLibrary ${CMAKE_CURRENT_LIST_DIR}/post_library.cpp)
target_link_libraries(VsUserPostLibrary PRIVATE VsPlatform)
vs_test_program(VsUserChild ${CMAKE_CURRENT_LIST_DIR}/user_child.cpp)
target_link_libraries(VsUserChild PRIVATE VsPlatform)

vs_test(VsUserWindowTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_test.cpp LIBS VsPlatform
  DEPENDS VsUserChild)
vs_test(VsUserTimerTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/timers_test.cpp LIBS VsPlatform)
vs_test(VsUserQueueTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/queue_test.cpp LIBS VsPlatform
  LABELS tsan DEPENDS VsUserPostLibrary)
vs_test(VsUserMsgWaitTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/msgwait_test.cpp LIBS VsPlatform LABELS tsan
  DEPENDS VsUserChild)
vs_test(VsUserForwarderTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_forwarders_test.cpp LIBS VsPlatform)
