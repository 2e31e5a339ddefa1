# The registration tool.
vs_program(VsRegister ${CMAKE_CURRENT_LIST_DIR}/register_main.cpp)
target_link_libraries(VsRegister PRIVATE VsPlatform)
# vs_register_library(<target>), in cmake/VsTargets.cmake, runs it on a built library.
