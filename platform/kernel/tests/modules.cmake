# Test modules: one that reports what of its code runs, one that refuses to attach, one linked at
# load time, and a child program that shows what happens at exit.
set(VS_MODULE_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
vs_test_library(VsTestModule ${VS_MODULE_TEST_DIR}/modules_test_library.cpp)
target_link_libraries(VsTestModule PRIVATE VsPlatform)
vs_test_library(VsTestModuleRefuses ${VS_MODULE_TEST_DIR}/modules_test_library.cpp)
target_link_libraries(VsTestModuleRefuses PRIVATE VsPlatform)
target_compile_definitions(VsTestModuleRefuses PRIVATE VS_TEST_REFUSE_ATTACH)
vs_test_library(VsTestLinkedModule ${VS_MODULE_TEST_DIR}/modules_linked_library.cpp)
target_link_libraries(VsTestLinkedModule PRIVATE VsPlatform)
vs_test_program(VsTestModulesExitChild ${VS_MODULE_TEST_DIR}/modules_exit_child.cpp)
target_link_libraries(VsTestModulesExitChild PRIVATE VsPlatform VsTestLinkedModule)

vs_test(VsKernelModuleTests SOURCES ${VS_MODULE_TEST_DIR}/modules_test.cpp
  LIBS VsPlatform VsTestLinkedModule LABELS tsan
  DEPENDS VsTestModule VsTestModuleRefuses VsTestModulesExitChild)
vs_test(VsKernelDebugTests SOURCES ${VS_MODULE_TEST_DIR}/debug_test.cpp LIBS VsPlatform LABELS tsan)
