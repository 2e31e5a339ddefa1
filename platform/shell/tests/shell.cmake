vs_test_program(VsShellChild ${CMAKE_CURRENT_LIST_DIR}/shell_child.cpp)
target_link_libraries(VsShellChild PRIVATE VsPlatformShell)
vs_test(VsShellTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/instance_test.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_test.cpp
        LIBS VsPlatformShell DEPENDS VsShellChild)
vs_test(VsShellOpenTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_open_test.cpp LIBS VsPlatformShell)
if(TARGET VsShellOpenTests)
  vs_add_resources(VsShellOpenTests ${CMAKE_CURRENT_LIST_DIR}/shell_open_test.rc)
endif()
