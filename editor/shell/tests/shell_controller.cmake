# The control surface: its MIDI port over the null ports, and the input dispatch over test targets.
vs_shell_test(VsShellControllerTests ${VS_SHELL_TEST_DIR}/controller_port_test.cpp ${VS_SHELL_TEST_DIR}/controller_dispatch_test.cpp)
