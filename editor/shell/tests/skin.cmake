vs_shell_test(VsShellSkinTests ${VS_SHELL_TEST_DIR}/skin_test.cpp)
