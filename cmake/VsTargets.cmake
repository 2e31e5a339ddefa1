# Helpers that give every deliverable, test and benchmark the same shape.

set_property(GLOBAL PROPERTY VS_SANITIZER_TESTS "")
# A sanitizer tree builds and runs only the tests that carry its label.
if(VS_SANITIZE STREQUAL "thread")
  set(VS_SANITIZER_LABEL tsan)
elseif(VS_SANITIZE STREQUAL "address")
  set(VS_SANITIZER_LABEL asan)
endif()

# What every instrumented program of an AddressSanitizer tree runs with, however it is started (its
# tests, their discovery, the build's own steps): intercept_tls_get_addr=0. The run time of GCC up
# to 13 (LLVM up to 16) takes a dynamic TLS block that happens to fall at a certain offset for one
# with an old glibc header and reads the words before it as its bounds; LeakSanitizer's tracer then
# faults on them at exit ("Tracer caught signal 11"), depending only on where allocations land.
# Can go once the toolchain's sanitizer run time has the upstream fix.
set(VS_ASAN_RUN_OPTIONS intercept_tls_get_addr=0)
# A command prefix that adds them to whatever ASAN_OPTIONS the caller has; empty in other trees.
set(VS_SANITIZER_RUN "")
if(VS_SANITIZE STREQUAL "address")
  set(VS_SANITIZER_RUN ${CMAKE_COMMAND} -E env --modify ASAN_OPTIONS=string_append::${VS_ASAN_RUN_OPTIONS})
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

# vs_test(<name> [OPTIMIZED] SOURCES ... LIBS ... [LABELS tsan asan ...] [TSAN_FILTER <gtest filter>]
#         [DEPENDS targets...])
# Every GoogleTest case becomes its own ctest entry and so its own process, which the test support
# gives a private temporary folder, registry folder and object namespace: `ctest -j` is safe.
# Label tsan: the test runs under ThreadSanitizer too; asan: under AddressSanitizer (tests that parse
# outside input). OPTIMIZED: the test's own code does heavy numeric work (tone fits, spectra, long
# sweeps) and compiles at -O1, not as other test code. TSAN_FILTER: in the ThreadSanitizer tree only
# the cases it matches run, for a program of which only a few cases start threads.
function(vs_test name)
  cmake_parse_arguments(T "OPTIMIZED" "TSAN_FILTER" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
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
  if(T_OPTIMIZED)
    set_target_properties(${name} PROPERTIES VS_OPTIMIZED_TEST_CODE ON)
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  include(GoogleTest)
  set(props TIMEOUT 120)
  if(VS_SANITIZE STREQUAL "address")
    list(APPEND props ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.txt")
    # The discovery runs the test program at build time, ctest at test time: both through the prefix.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${VS_SANITIZER_RUN}")
  endif()
  set(filter)
  if(VS_SANITIZE STREQUAL "thread" AND T_TSAN_FILTER)
    set(filter TEST_FILTER "${T_TSAN_FILTER}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${VS_TEST_DIR}
    PROPERTIES ${props}
    ${filter}
    DISCOVERY_TIMEOUT 60)
  # The discovery flattens its PROPERTIES, which would leave a test only its first label: the labels
  # go onto the discovered tests from a script of their own, included after the discovery's.
  if(T_LABELS)
    set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_script}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
  endif()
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
  # No leak check: every registered library brings libjack, whose load-time constructors allocate
  # its two global mutexes (48 bytes each) and never free them. They stay reachable from libjack's
  # data for as long as it is mapped; the registration unloads it with the library, and the check
  # at exit then finds them unreferenced, in frames of an unloaded module that no suppression can
  # name. Nothing of ours is left behind so (with libjack kept loaded the check is clean).
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env --unset=VS_REGISTRY_DIR ASAN_OPTIONS=detect_leaks=0:${VS_ASAN_RUN_OPTIONS}
      $<TARGET_FILE:VsRegister> $<TARGET_FILE:${target}>
    COMMENT "Registering ${target} in the build's machine hive"
    VERBATIM)
endfunction()

# Precompiled headers. Parsing the standard library, googletest and Qt costs most of a compile
# here, so every C++ target reuses one of four shared precompiled headers, chosen by what it
# compiles against: the standard library (everything), googletest (test code), Qt's core and gui
# headers (what compiles against Qt6::Gui). GCC takes a precompiled header only where the options
# that shape it match, so each donor compiles like the targets that reuse it: executables compile
# position-independent (-fPIC, as Qt asks anyway) like the libraries, and test code at -O0: the
# code under test keeps its tree's level, and unoptimized test code compiles a fifth faster than at
# -O1. Test code that does heavy numeric work itself (vs_test OPTIMIZED, or the target property
# VS_OPTIMIZED_TEST_CODE on a test library) runs ten times slower so and stays at -O1, with donors
# of its own.
option(VS_PRECOMPILED_HEADERS "Reuse shared precompiled headers in every C++ target" ON)

# Unity batches. Loading a precompiled header and parsing the project's own headers cost a second
# or more for every source, most of a compile here; a batch of sources of one target compiled as
# one file pays that once, which halves a cold build. The batches are files of the build tree that
# include their sources by paths relative to it, so that the compiler cache still shares their
# objects between clones. Sources that name a thing as one of their batch-mates does at namespace
# scope (anonymous-namespace helpers and constants) compile on their own: VS_UNITY_ALONE lists them,
# relative to the source tree. A new source that clashes so goes into the list, or renames its
# helper.
option(VS_UNITY_BUILD "Compile the sources of a target in batches" ON)
set(VS_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
# Static libraries whose members each test links only as it needs them (a member that the test's
# other libraries can't complete, or that each module completes itself) compile source by source.
set(VS_UNITY_LIBRARIES_ALONE VsFilterCore VsModuleSkeleton)
set(VS_UNITY_ALONE
  cd/discwriter/tests/disc_info_test.cpp
  cd/discwriter/tests/drive_jobs_test.cpp
  cd/discwriter/tests/image_description_test.cpp
  cd/discwriter/tests/thread_test.cpp
  cd/discwriter/tests/track_list_test.cpp
  cd/discwriter/tests/video_cd_test.cpp
  cd/discwriter/tests/video_rip_test.cpp
  cd/drives/drive_image_record.cpp
  cd/drives/drive_mmc.cpp
  cd/drives/drive_mmc_read.cpp
  cd/drives/drive_mmc_toc.cpp
  cd/drives/drive_mmc_write.cpp
  cd/drives/drive_model09.cpp
  cd/drives/drive_model17.cpp
  cd/drives/drive_models_blank.cpp
  cd/drives/drive_models_raw.cpp
  cd/drives/drive_models_write.cpp
  common/mp2/mp2_psycho_model.cpp
  editor/document/marker_commands.cpp
  editor/document/qn_multitrack_doc_commands.cpp
  editor/document/qn_multitrack_doc_edit.cpp
  editor/document/qn_multitrack_doc_mixing.cpp
  editor/document/tests/envelope_mode_test.cpp
  editor/document/tests/project_file_test.cpp
  editor/document/tests/save_decisions_test.cpp
  editor/effecthost/generator_dialog.cpp
  editor/effecthost/silence_settings_dialog.cpp
  editor/effecthost/split_wizard.cpp
  editor/effecthost/tests/graph_worker_test.cpp
  editor/effecthost/vst_plugin_dialog.cpp
  editor/shell/art/pane_cursors.cpp
  editor/shell/art/skin_pictures.cpp
  editor/shell/art/toolbar_art.cpp
  editor/shell/audio_device_dialog.cpp
  editor/tools/analysis/analysis_export.cpp
  editor/tools/filedialogs/open_dlg.cpp
  editor/tools/filedialogs/save_advanced_dialog.cpp
  editor/tools/mixer/track_strips.cpp
  editor/tools/transport/control_view.cpp
  editor/view/envelope_editing.cpp
  editor/view/marker_list_wnd.cpp
  editor/view/tests/small_dialogs_test.cpp
  editor/view/track_header_pane.cpp
  editor/view/track_pane.cpp
  editor/view/track_pane_mouse.cpp
  editor/view/track_scale_pane.cpp
  editor/view/video_preview_wnd.cpp
  editor/view/video_track_strip.cpp
  editor/view/view_playback.cpp
  editor/view/view_track_drag.cpp
  editor/view/wave_edit_press.cpp
  effects/parameq/tests/param_eq_sox_test.cpp
  engine/devices/asio_render_stream.cpp
  engine/devices/device_lists.cpp
  engine/devices/direct_sound_renderer.cpp
  engine/devices/wave_out_renderer.cpp
  engine/mixing/tests/output_writer_test.cpp
  engine/mixing/tests/pcm_to_float_test.cpp
  modules/wav_writer/wave_settings_page.cpp
  platform/audio/wave_out_api.cpp
  platform/cd/mci_cdaudio.cpp
  platform/cd/pz_drives.cpp
  platform/cd/pz_fs.cpp
  platform/cd/pz_helpers.cpp
  platform/cd/pz_record.cpp
  platform/cd/sim_drive_write.cpp
  platform/cd/tests/sim_test.cpp
  platform/com/global_memory.cpp
  platform/kernel/resource_format.cpp
  platform/kernel/tests/registry_test.cpp
  platform/media/mpegencoder/mpeg_encoder_library.cpp
  platform/shell/known_folders.cpp
  platform/ui/property_sheet.cpp
  platform/ui/qt_event_loop.cpp
  platform/ui/window_functions.cpp
  setup/setup_tools.cpp
  streams/effectors/tests/pcm_converter_test.cpp
  streams/module_cache.cpp
  streams/tests/module_loader_test.cpp
  streams/tests/wave_file_reader_test.cpp
)

set(VS_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex>
  <new> <optional> <random> <set> <span> <sstream> <string> <string_view> <thread> <unordered_map>
  <utility> <vector>)
# Without <gmock/gmock.h>: every source that takes a precompiled header instantiates the templates
# its headers use once more, a tenth of a second for the mocking library, which no test uses.
set(VS_PCH_TEST <gtest/gtest.h>)
set(VS_PCH_QT <QtCore/QString> <QtCore/QTimer> <QtGui/QGuiApplication> <QtGui/QImage> <QtGui/QPainter>)
set(VS_OWN_CODEGEN "(^|;|:)-(O|f(no-)?sanitize|ffp-|ffast-math|m)")
set(VS_TEST_OPTIMIZE 0 CACHE STRING "Optimization level (-O<n>) of test code outside Debug builds")
set(VS_TEST_CODE_OPTIONS $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-O${VS_TEST_OPTIMIZE}>)
set(VS_OPTIMIZED_TEST_CODE_OPTIONS $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-O1>)

function(_vs_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _vs_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Sets <out> to TRUE when <target> compiles against <wanted> (a target name), directly or through
# the usage requirements of the targets it links.
function(_vs_compiles_against target wanted out)
  set(seen "")
  set(queue ${target})
  set(first TRUE)
  while(queue)
    list(POP_FRONT queue t)
    if(t STREQUAL wanted)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    set(links "")
    if(first)
      get_target_property(links ${t} LINK_LIBRARIES)
      set(first FALSE)
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l ${links} ${interface})
      # Link-only dependencies carry no compile requirements.
      if(l MATCHES "^\\$<LINK_ONLY:" OR l MATCHES "-NOTFOUND$")
        continue()
      endif()
      string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" l "${l}")
      list(APPEND queue ${l})
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(_vs_pch_donor name headers links options)
  # Written only when missing: a new timestamp at every configure would rebuild the donor's object.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/${name}.cpp CONTENT "")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${links})
  target_compile_options(${name} PRIVATE ${options})
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Sets <out> to those of <targets> that compile sources.
function(_vs_cxx_targets targets out)
  set(kept "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      list(APPEND kept ${t})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Loops written to be vectorised compile at -O3 (the generator expression below, on their sources or
# targets). A sanitizer tree checks the same code at its own level: instrumenting the vectorised
# loops cost a tenth of its build and bought nothing there. The sources keep their other options and
# stay out of the batches, as in the other trees.
set(VS_KERNEL_OPTIMIZE "$<$<NOT:$<CONFIG:Debug>>:-O3>")
function(_vs_sanitizer_kernels targets)
  foreach(t ${targets})
    get_target_property(options ${t} COMPILE_OPTIONS)
    if(options AND VS_KERNEL_OPTIMIZE IN_LIST options)
      list(REMOVE_ITEM options ${VS_KERNEL_OPTIMIZE})
      set_property(TARGET ${t} PROPERTY COMPILE_OPTIONS ${options})
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    foreach(source ${sources})
      if(source MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
      get_source_file_property(options ${source} TARGET_DIRECTORY ${t} COMPILE_OPTIONS)
      if(options AND VS_KERNEL_OPTIMIZE IN_LIST options)
        list(REMOVE_ITEM options ${VS_KERNEL_OPTIMIZE})
        set_source_files_properties(${source} TARGET_DIRECTORY ${t} PROPERTIES COMPILE_OPTIONS "${options}"
          VS_UNITY_KEEP_ALONE ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# Called once, after every folder: compiles test code (not the benchmarks) at -O${VS_TEST_OPTIMIZE} and
# gives each C++ target its shared precompiled header.
function(vs_finish_cxx_targets)
  _vs_collect_targets(${CMAKE_SOURCE_DIR} targets)
  _vs_cxx_targets("${targets}" targets)
  if(VS_SANITIZE)
    _vs_sanitizer_kernels("${targets}")
  endif()
  # Qt's targets, here too, so that the walk sees that Widgets and Test bring Gui.
  find_package(Qt6 QUIET COMPONENTS Gui Widgets Test)
  # The optimized test code's donors only where such a target is built.
  set(optimized_tests FALSE)
  foreach(t ${targets})
    get_target_property(optimized ${t} VS_OPTIMIZED_TEST_CODE)
    if(optimized)
      set(optimized_tests TRUE)
    endif()
  endforeach()
  if(VS_PRECOMPILED_HEADERS)
    set(gtest GTest::gtest GTest::gmock)
    _vs_pch_donor(VsPchStd "${VS_PCH_STD}" "" "")
    _vs_pch_donor(VsPchTest "${VS_PCH_STD};${VS_PCH_TEST}" "${gtest}" "${VS_TEST_CODE_OPTIONS}")
    if(optimized_tests)
      _vs_pch_donor(VsPchTestOptimized "${VS_PCH_STD};${VS_PCH_TEST}" "${gtest}"
        "${VS_OPTIMIZED_TEST_CODE_OPTIONS}")
    endif()
    if(TARGET Qt6::Gui)
      _vs_pch_donor(VsPchQt "${VS_PCH_STD};${VS_PCH_QT}" Qt6::Gui "")
      _vs_pch_donor(VsPchTestQt "${VS_PCH_STD};${VS_PCH_TEST};${VS_PCH_QT}" "${gtest};Qt6::Gui"
        "${VS_TEST_CODE_OPTIONS}")
      if(optimized_tests)
        _vs_pch_donor(VsPchTestQtOptimized "${VS_PCH_STD};${VS_PCH_TEST};${VS_PCH_QT}"
          "${gtest};Qt6::Gui" "${VS_OPTIMIZED_TEST_CODE_OPTIONS}")
      endif()
    endif()
  endif()
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(sources ${t} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    if(NOT sources)
      continue()
    endif()
    _vs_compiles_against(${t} GTest::gtest test)
    _vs_compiles_against(${t} benchmark::benchmark benchmark)
    if(test AND benchmark)
      set(test FALSE)
    endif()
    # Options every target shares (the sanitizer's) are the donors' too.
    get_target_property(options ${t} COMPILE_OPTIONS)
    get_directory_property(shared DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
    if(options AND shared)
      list(REMOVE_ITEM options ${shared})
    endif()
    set(optimized FALSE)
    if(test)
      get_target_property(optimized ${t} VS_OPTIMIZED_TEST_CODE)
      if(optimized)
        target_compile_options(${t} PRIVATE ${VS_OPTIMIZED_TEST_CODE_OPTIONS})
      else()
        target_compile_options(${t} PRIVATE ${VS_TEST_CODE_OPTIONS})
      endif()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    # A precompiled header made with other code-generation options may crash the compiler: targets
    # and sources that choose their own go without.
    if(NOT VS_PRECOMPILED_HEADERS OR own OR reuse OR "${options}" MATCHES "${VS_OWN_CODEGEN}")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
      get_source_file_property(options ${source} TARGET_DIRECTORY ${t} COMPILE_OPTIONS)
      if("${options}" MATCHES "${VS_OWN_CODEGEN}")
        set_source_files_properties(${source} TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    set(qt FALSE)
    if(TARGET Qt6::Gui)
      _vs_compiles_against(${t} Qt6::Gui qt)
    endif()
    set(donor VsPchStd)
    if(test AND qt)
      set(donor VsPchTestQt)
    elseif(test)
      set(donor VsPchTest)
    elseif(qt)
      set(donor VsPchQt)
    endif()
    if(optimized)
      set(donor ${donor}Optimized)
    endif()
    if(type STREQUAL "EXECUTABLE")
      target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fPIC>)
    endif()
    target_precompile_headers(${t} REUSE_FROM ${donor})
  endforeach()
  if(VS_UNITY_BUILD)
    _vs_unity_batches("${targets}")
  endif()
endfunction()

# A source goes into a batch when it is of the source tree, is compiled by one target only, and has
# no options, definitions or include folders of its own. A static library's member is linked only
# where its symbols are wanted: a source there that defines main, or one that another target
# compiles too, would come along with its batch-mates and clash, so both stay alone.
function(_vs_unity_batches targets)
  set(own_properties COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
    OBJECT_DEPENDS SKIP_PRECOMPILE_HEADERS GENERATED HEADER_FILE_ONLY LANGUAGE VS_UNITY_KEEP_ALONE)
  set(alone ${VS_UNITY_ALONE})
  list(TRANSFORM alone PREPEND "${CMAKE_SOURCE_DIR}/")
  # How many targets compile each source.
  foreach(t ${targets})
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    set(absolute "")
    foreach(source ${sources})
      if(source MATCHES "\\.(cpp|cc|cxx)$" AND NOT source MATCHES "\\$<")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
        list(APPEND absolute ${source})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES absolute)
    set(_vs_sources_${t} ${absolute})
    foreach(source ${absolute})
      string(MD5 key "${source}")
      if(DEFINED _vs_users_${key})
        math(EXPR _vs_users_${key} "${_vs_users_${key}} + 1")
      else()
        set(_vs_users_${key} 1)
      endif()
    endforeach()
  endforeach()
  foreach(t ${targets})
    if(NOT DEFINED _vs_sources_${t} OR t MATCHES "^VsPch" OR t IN_LIST VS_UNITY_LIBRARIES_ALONE)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(batchable "")
    foreach(source ${_vs_sources_${t}})
      string(MD5 key "${source}")
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${source} in_build)
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${source} in_source)
      if(in_build OR NOT in_source OR _vs_users_${key} GREATER 1 OR source IN_LIST alone)
        continue()
      endif()
      if(type STREQUAL "STATIC_LIBRARY")
        file(STRINGS ${source} main REGEX "^int main\\(")
        if(main)
          continue()
        endif()
      endif()
      set(own FALSE)
      foreach(property ${own_properties})
        get_source_file_property(value ${source} TARGET_DIRECTORY ${t} ${property})
        if(value AND NOT (property STREQUAL "LANGUAGE" AND value STREQUAL "CXX"))
          set(own TRUE)
          break()
        endif()
      endforeach()
      if(NOT own)
        list(APPEND batchable ${source})
      endif()
    endforeach()
    list(LENGTH batchable count)
    if(count LESS 2)
      continue()
    endif()
    list(SORT batchable)
    set(batch_dir ${CMAKE_BINARY_DIR}/vs_unity/${t})
    set(index 0)
    set(content "")
    set(in_batch 0)
    set(batches "")
    foreach(source ${batchable})
      file(RELATIVE_PATH relative ${batch_dir} ${source})
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR in_batch "${in_batch} + 1")
      if(in_batch EQUAL VS_UNITY_BATCH_SIZE)
        file(CONFIGURE OUTPUT ${batch_dir}/batch_${index}.cpp CONTENT "${content}" @ONLY)
        list(APPEND batches ${batch_dir}/batch_${index}.cpp)
        math(EXPR index "${index} + 1")
        set(content "")
        set(in_batch 0)
      endif()
    endforeach()
    if(in_batch GREATER 0)
      file(CONFIGURE OUTPUT ${batch_dir}/batch_${index}.cpp CONTENT "${content}" @ONLY)
      list(APPEND batches ${batch_dir}/batch_${index}.cpp)
    endif()
    file(GLOB stale ${batch_dir}/batch_*.cpp)
    list(REMOVE_ITEM stale ${batches})
    if(stale)
      file(REMOVE ${stale})
    endif()
    set_source_files_properties(${batchable} TARGET_DIRECTORY ${t} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${t} PRIVATE ${batches})
    # A batch includes its sources as headers: their own classes may hold their own helpers.
    set_source_files_properties(${batches} TARGET_DIRECTORY ${t} PROPERTIES
      COMPILE_OPTIONS $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endforeach()
endfunction()
