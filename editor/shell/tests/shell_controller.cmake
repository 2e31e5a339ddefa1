# The control surface: its MIDI port over the null ports, and the input dispatch over test targets.
vs_shell_test(VsShellControllerTests ${VS_SHELL_TEST_DIR}/controller_port_test.cpp ${VS_SHELL_TEST_DIR}/controller_dispatch_test.cpp)
# The recording mixer over the null mixer, and the recording-level program.
vs_shell_test(VsShellMixerTests ${VS_SHELL_TEST_DIR}/mixer_device_test.cpp)
# The Audio Device Settings dialog over the null devices and the simulated ASIO driver.
vs_shell_test(VsShellAudioDeviceTests ${VS_SHELL_TEST_DIR}/audio_device_test.cpp)
if(TARGET VsShellAudioDeviceTests)
  add_dependencies(VsShellAudioDeviceTests VsAsioSimDriver)
endif()
