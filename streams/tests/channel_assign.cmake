vs_test(VsChannelAssignTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_assign_test.cpp LIBS VsStreamsCore)
