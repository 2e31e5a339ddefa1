pkg_check_modules(VS_KIT_CDIO REQUIRED IMPORTED_TARGET libcdio)
vs_test(VsPlatformCdTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/aspi_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sim_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim_record_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pz_helpers_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pz_wav_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pz_kit_test.cpp ${CMAKE_CURRENT_LIST_DIR}/media_events_test.cpp
  LIBS VsPlatformCd PkgConfig::VS_KIT_CDIO LABELS asan)
vs_test(VsPlatformCdKitThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pz_thread_test.cpp LIBS VsPlatformCd LABELS tsan)
# The stdio pseudo-drive under the real layer, in its own process (the layer reads VS_CD once).
vs_test(VsPlatformCdStdioTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pz_stdio_test.cpp LIBS VsPlatformCd)
