vs_test(VsEngineAsioDeviceTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/asio_device_test.cpp ${CMAKE_CURRENT_LIST_DIR}/asio_convert_test.cpp LIBS VsEngineCore
  DEPENDS VsAsioSimDriver)
