# The registration tool, and the helper that registers a built library into the build's machine hive.
vs_program(VsRegister ${CMAKE_CURRENT_LIST_DIR}/register_main.cpp)
target_link_libraries(VsRegister PRIVATE VsPlatform)

# vs_register_library(<target>): after <target> is built, runs its DllRegisterServer against
# build/etc/machine.hive (the machine hive of the build's program folder).
function(vs_register_library target)
  add_dependencies(${target} VsRegister)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env --unset=VS_REGISTRY_DIR $<TARGET_FILE:VsRegister> $<TARGET_FILE:${target}>
    COMMENT "Registering ${target} in the build's machine hive"
    VERBATIM)
endfunction()
