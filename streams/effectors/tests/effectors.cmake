vs_test(VsEffectorTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/effectors_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pcm_converter_test.cpp
  LIBS VsStreamsCore)
