# The simulated ASIO driver (registered by the tests in their own hive) and the host-side tests,
# through it and through the JACK-backed driver on a JACK server of the test's own.
vs_test_library(VsAsioSimDriver ${CMAKE_CURRENT_LIST_DIR}/sim_asio_driver.cpp)
target_link_libraries(VsAsioSimDriver PRIVATE VsPlatformAudio VsPlatform)

find_package(PkgConfig REQUIRED)
pkg_check_modules(JACK_TESTS REQUIRED IMPORTED_TARGET jack)
vs_test(VsAudioAsioTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/asio_host_test.cpp
  LIBS VsPlatformAudio VsPlatform PkgConfig::JACK_TESTS DEPENDS VsAsioSimDriver)
