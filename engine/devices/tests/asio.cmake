vs_test(VsEngineAsioDeviceTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/asio_device_test.cpp ${CMAKE_CURRENT_LIST_DIR}/asio_convert_test.cpp LIBS VsEngineCore
  DEPENDS VsAsioSimDriver)
find_package(PkgConfig REQUIRED)
pkg_check_modules(JACK_ENGINE_TESTS REQUIRED IMPORTED_TARGET jack)
vs_test(VsEngineAsioJackTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/asio_jack_test.cpp
  LIBS VsEngineCore PkgConfig::JACK_ENGINE_TESTS)
