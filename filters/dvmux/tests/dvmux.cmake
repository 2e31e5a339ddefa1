vs_test(VsDvAviWriterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dv_avi_writer_test.cpp
  LIBS VsDvMuxCore
  LABELS asan)
vs_test(VsDvMuxTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dv_mux_test.cpp
  LIBS VsDvMuxCore VsTestPushSource
  LABELS tsan asan)
# Writes more than 1 GB; not run under the sanitizers.
vs_test(VsDvMuxLargeTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dv_mux_large_test.cpp
  LIBS VsDvMuxCore VsTestPushSource)
