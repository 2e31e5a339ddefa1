# Helpers that give every deliverable, test and benchmark the same shape.

set_property(GLOBAL PROPERTY VS_SANITIZER_TESTS "")
# A sanitizer tree builds and runs only the tests that carry its label.
if(VS_SANITIZE STREQUAL "thread")
  set(VS_SANITIZER_LABEL tsan)
elseif(VS_SANITIZE STREQUAL "address")
  set(VS_SANITIZER_LABEL asan)
endif()

# A shared library of the system: lands in the program folder, finds its siblings through $ORIGIN.
function(vs_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${VS_BIN_DIR}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
endfunction()

# A stream module, plug-in or filter: a shared library whose only exports are its extern "C" entries.
function(vs_module name)
  vs_shared_library(${name} ${ARGN})
endfunction()

# A program of the system.
function(vs_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${VS_BIN_DIR}
    BUILD_RPATH "$ORIGIN")
endfunction()

# A library that exists only for tests: built outside the program folder.
function(vs_test_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${VS_TEST_DIR}
    BUILD_RPATH "${VS_BIN_DIR};$ORIGIN")
endfunction()

# A helper program that tests start as a child process.
function(vs_test_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${VS_TEST_DIR}
    BUILD_RPATH "${VS_BIN_DIR}")
  target_link_libraries(${name} PRIVATE VsTestSupport)
endfunction()

# vs_test(<name> SOURCES ... LIBS ... [LABELS tsan asan ...] [DEPENDS targets...])
# Every GoogleTest case becomes its own ctest entry and so its own process, which the test support
# gives a private temporary folder, registry folder and object namespace: `ctest -j` is safe.
# Label tsan: the test runs under ThreadSanitizer too; asan: under AddressSanitizer (tests that parse
# outside input).
function(vs_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  set(sanitized -1)
  if(VS_SANITIZE)
    list(FIND T_LABELS ${VS_SANITIZER_LABEL} sanitized)
    if(sanitized EQUAL -1)
      return()
    endif()
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${VS_TEST_DIR}
    BUILD_RPATH "${VS_BIN_DIR};${VS_TEST_DIR}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} VsTestSupport GTest::gtest GTest::gmock)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  include(GoogleTest)
  set(props TIMEOUT 120)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(VS_SANITIZE STREQUAL "address")
    list(APPEND props ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.txt")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${VS_TEST_DIR}
    PROPERTIES ${props}
    DISCOVERY_TIMEOUT 60)
  if(NOT sanitized EQUAL -1)
    set_property(GLOBAL APPEND PROPERTY VS_SANITIZER_TESTS ${name})
  endif()
endfunction()

# In a sanitizer tree, one target (vs_tsan_tests or vs_asan_tests) builds exactly the tests of its
# label and what they link.
function(vs_finish_sanitizer_target)
  if(NOT VS_SANITIZE)
    return()
  endif()
  get_property(tests GLOBAL PROPERTY VS_SANITIZER_TESTS)
  add_custom_target(vs_${VS_SANITIZER_LABEL}_tests)
  if(tests)
    add_dependencies(vs_${VS_SANITIZER_LABEL}_tests ${tests})
  endif()
endfunction()

# A benchmark program of bench/.
function(vs_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    BUILD_RPATH "${VS_BIN_DIR};${VS_TEST_DIR}")
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# vs_register_library(<target>): after <target> is built, runs its DllRegisterServer with VsRegister
# (platform/regtool) against build/etc/machine.hive, the machine hive of the build's program folder.
# Defined here, not beside the tool, so that any fragment may call it whatever the include order.
function(vs_register_library target)
  add_dependencies(${target} VsRegister)
  # A build step, not a test: in a sanitizer tree what the loaded library's own dependencies keep
  # at exit must not fail the build.
  set(quiet "")
  if(VS_SANITIZE STREQUAL "address")
    set(quiet ASAN_OPTIONS=detect_leaks=0)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env --unset=VS_REGISTRY_DIR ${quiet} $<TARGET_FILE:VsRegister> $<TARGET_FILE:${target}>
    COMMENT "Registering ${target} in the build's machine hive"
    VERBATIM)
endfunction()
