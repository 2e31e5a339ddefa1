vs_test(VsSourceInfoTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/source_info_test.cpp LIBS VsStreamsCore)
