vs_test(VsQtSourceTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt_source_test.cpp
  LIBS VsQtSourceCore VsQtWriterCore VsTestPushSource
  LABELS tsan asan)
vs_add_resources(VsQtSourceTests ${CMAKE_SOURCE_DIR}/filters/qtwriter/qt_writer.rc)
