vs_test(VsQtWriterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt_writer_test.cpp
  LIBS VsQtWriterCore VsTestPushSource
  LABELS tsan asan)
vs_add_resources(VsQtWriterTests ${CMAKE_CURRENT_LIST_DIR}/../qt_writer.rc)
vs_test(VsQtWriterPageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt_writer_page_test.cpp
  LIBS VsQtWriterCore VsTestPushSource VsPlatformUi
  DEPENDS VsQtWriter)
if(TARGET VsQtWriterPageTests)
  target_compile_definitions(VsQtWriterPageTests PRIVATE VS_QTWRITER_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
