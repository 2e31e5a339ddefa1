vs_test(VsAudioPacketTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/packet_test.cpp LIBS VsStreamsCore)
