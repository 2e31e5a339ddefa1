vs_test(VsChannelConverterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_converters_test.cpp
  LIBS VsFilterCore)
