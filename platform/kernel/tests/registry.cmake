vs_test_program(VsRegistryTestChild ${CMAKE_CURRENT_LIST_DIR}/registry_child.cpp)
target_link_libraries(VsRegistryTestChild PRIVATE VsPlatform)
vs_test(VsKernelRegistryTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_test.cpp ${CMAKE_CURRENT_LIST_DIR}/registry_process_test.cpp
  LIBS VsPlatform
  LABELS asan
  DEPENDS VsRegistryTestChild)
vs_test(VsKernelRegistryThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_threads_test.cpp LIBS VsPlatform
  LABELS tsan)
