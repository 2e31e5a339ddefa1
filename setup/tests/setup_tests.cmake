# Libraries whose version resources differ, for the file replacement table.
set(VS_SETUP_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
function(vs_setup_version_library name company version)
  vs_test_library(${name} ${VS_SETUP_TEST_DIR}/version_library.cpp)
  if(company)
    set(VS_COMPANY ${company})
    set(VS_VERSION ${version})
    configure_file(${VS_SETUP_TEST_DIR}/version_library.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
    vs_add_resources(${name} ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  endif()
endfunction()
vs_setup_version_library(VsSetupSharedV2 "Velnor" "2, 0, 0, 0")
vs_setup_version_library(VsSetupSharedV1 "Velnor" "1, 0, 0, 0")
vs_setup_version_library(VsSetupSharedOther "Another Maker" "3, 0, 0, 0")
vs_setup_version_library(VsSetupSharedBare "" "")
set(VS_SETUP_TEST_LIBRARIES VsSetupSharedV2 VsSetupSharedV1 VsSetupSharedOther VsSetupSharedBare)

vs_test_program(VsSetupExitWith ${VS_SETUP_TEST_DIR}/exit_with.cpp)

vs_test(VsSetupToolsTests SOURCES ${VS_SETUP_TEST_DIR}/setup_tools_test.cpp ${VS_SETUP_TEST_DIR}/launcher_test.cpp
        LIBS VsPlatform DEPENDS VsSetupTools VsRunDriverSetup VsWmRuntimeSetup VsPlatformShell VsSetupExitWith
        ${VS_SETUP_TEST_LIBRARIES})
# Version resources of files the tests did not build whole: damaged and cut copies.
vs_test(VsSetupDamagedVersionTests SOURCES ${VS_SETUP_TEST_DIR}/damaged_version_test.cpp LABELS asan
        LIBS VsPlatform DEPENDS VsSetupTools ${VS_SETUP_TEST_LIBRARIES})
