vs_test(VsDriveBaseTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/drive_base_test.cpp LIBS VsDriveLib)
vs_test(VsCdTextTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_text_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cd_text_file_test.cpp
  LIBS VsDriveLib LABELS asan)
if(TARGET VsCdTextTests)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VS_CDIO REQUIRED IMPORTED_TARGET libcdio)
  pkg_check_modules(VS_CDTEXT_BURN REQUIRED IMPORTED_TARGET libburn-1)
  target_link_libraries(VsCdTextTests PRIVATE PkgConfig::VS_CDIO PkgConfig::VS_CDTEXT_BURN)
endif()
# The settings are the library's own, not exported: the test carries their source.
vs_test(VsDriveSettingsTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/drive_settings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../drive_settings.cpp LIBS VsDriveLib VsCommonCore LABELS asan)
vs_test(VsImageDriveTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_drive_test.cpp ${CMAKE_CURRENT_LIST_DIR}/image_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../image_file.cpp LIBS VsDriveLib LABELS asan)
vs_test(VsDriveTransportTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/transport_test.cpp
  LIBS VsDriveLib VsPlatformCd LABELS asan)
vs_test_program(VsDriveLockChild ${CMAKE_CURRENT_LIST_DIR}/lock_child.cpp)
if(TARGET VsDriveLockChild)
  target_link_libraries(VsDriveLockChild PRIVATE VsDriveLib)
endif()
vs_test(VsDriveListTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/drive_list_test.cpp
  LIBS VsDriveLib VsPlatformCd DEPENDS VsDriveLockChild)
vs_test(VsDriveMmcTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mmc_identity_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mmc_toc_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mmc_read_test.cpp LIBS VsDriveLib VsPlatformCd LABELS asan)
# Uses the system's own drive when there is one; skipped otherwise.
vs_test(VsDriveRealTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/real_drive_test.cpp LIBS VsDriveLib VsPlatformCd)
vs_test(VsDriveMmcWriteTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mmc_write_test.cpp ${CMAKE_CURRENT_LIST_DIR}/group_a_test.cpp LIBS VsDriveLib VsPlatformCd LABELS asan)
if(TARGET VsDriveMmcWriteTests)
  pkg_check_modules(VS_CDIO_WRITE REQUIRED IMPORTED_TARGET libcdio)
  target_link_libraries(VsDriveMmcWriteTests PRIVATE PkgConfig::VS_CDIO_WRITE PkgConfig::VS_LIBISOFS)
endif()
vs_test(VsDriveModelTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/drive_models_test.cpp LIBS VsDriveLib VsPlatformCd)
