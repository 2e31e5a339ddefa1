# The effect harness: test support that the tests of every effect plug-in link.
add_library(VsEffectHarness STATIC ${CMAKE_CURRENT_LIST_DIR}/effect_harness.cpp)
target_link_libraries(VsEffectHarness PUBLIC VsEffectFramework VsTestSupport)
# Measures signals: compiles as optimized test code.
set_target_properties(VsEffectHarness PROPERTIES VS_OPTIMIZED_TEST_CODE ON)

vs_test(VsEffectFrameworkTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_shell_test.cpp ${CMAKE_CURRENT_LIST_DIR}/effect_params_test.cpp
  LIBS VsEffectHarness)
vs_test(VsEffectThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_threads_test.cpp
  LIBS VsEffectHarness LABELS tsan)
