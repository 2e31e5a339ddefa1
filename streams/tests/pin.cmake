vs_test(VsStreamPinTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pin_test.cpp LIBS VsStreamsCore)
