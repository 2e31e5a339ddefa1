# vs_add_resources(<target> <script.rc> [include folders...])
# Compiles a target's resource script with VsRc at build time and adds the generated source, which
# places the resource block in the target's "vs_rsrc" section. One script per target. A relative
# script path is taken from the folder of the calling list file.
function(vs_add_resources target script)
  if(NOT IS_ABSOLUTE ${script})
    set(script ${CMAKE_CURRENT_LIST_DIR}/${script})
  endif()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/vs_rc/${target}_resources.cpp)
  set(includes "")
  foreach(dir ${ARGN})
    if(NOT IS_ABSOLUTE ${dir})
      set(dir ${CMAKE_CURRENT_LIST_DIR}/${dir})
    endif()
    list(APPEND includes -I ${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${VS_SANITIZER_RUN} $<TARGET_FILE:VsRc> ${includes} --depfile ${output}.d -o ${output} ${script}
    DEPENDS VsRc ${script}
    DEPFILE ${output}.d
    COMMENT "Compiling resources ${script}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  # The generated source includes nothing: a precompiled header would only cost its loading.
  set_source_files_properties(${output} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
