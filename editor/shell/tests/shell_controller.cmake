# The control surface: its MIDI port over the null ports, and the input dispatch over test targets.
vs_shell_test(VsShellControllerTests ${VS_SHELL_TEST_DIR}/controller_port_test.cpp ${VS_SHELL_TEST_DIR}/controller_dispatch_test.cpp)
# The recording mixer over the null mixer, and the recording-level program.
vs_shell_test(VsShellMixerTests ${VS_SHELL_TEST_DIR}/mixer_device_test.cpp)
# The Audio Device Settings dialog over the null devices and the simulated ASIO driver.
vs_shell_test(VsShellAudioDeviceTests ${VS_SHELL_TEST_DIR}/audio_device_test.cpp)
if(TARGET VsShellAudioDeviceTests)
  add_dependencies(VsShellAudioDeviceTests VsAsioSimDriver)
endif()
if(TARGET VsShellAudioDeviceTests)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(JACK_DEVICE_TESTS REQUIRED IMPORTED_TARGET jack)
  target_link_libraries(VsShellAudioDeviceTests PRIVATE PkgConfig::JACK_DEVICE_TESTS)
endif()
# The same dialog over real documents.
vs_multitrack_doc_test(VsShellDeviceDocumentsTests ${VS_SHELL_TEST_DIR}/device_documents_test.cpp)
if(TARGET VsShellDeviceDocumentsTests)
  target_link_libraries(VsShellDeviceDocumentsTests PRIVATE VsEditorShell)
endif()
