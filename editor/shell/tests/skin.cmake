vs_shell_test(VsShellSkinTests ${VS_SHELL_TEST_DIR}/skin_test.cpp)
vs_shell_test(VsShellScrollTests ${VS_SHELL_TEST_DIR}/scroll_test.cpp)
vs_shell_test(VsShellAboutTests ${VS_SHELL_TEST_DIR}/about_test.cpp)
