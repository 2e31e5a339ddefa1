# The multitrack document and its selection, in a small framework application over the real engine
# and history, with the program's resources.
set(VS_MTDOC_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(VsMultiTrackDocFixture STATIC ${VS_MTDOC_TEST_DIR}/doc_fixture.cpp)
target_link_libraries(VsMultiTrackDocFixture PUBLIC VsEditorDocumentTesting VsEditorDocument VsPlatformUi
  VsPlatformShell VsTestSupport GTest::gtest Qt6::Widgets)
function(vs_multitrack_doc_test name)
  vs_test(${name} SOURCES ${ARGN} LIBS VsMultiTrackDocFixture)
  if(TARGET ${name})
    vs_editor_resources(${name})
  endif()
endfunction()
vs_multitrack_doc_test(VsMultiTrackDocTests ${VS_MTDOC_TEST_DIR}/multitrack_doc_test.cpp)
if(TARGET VsMultiTrackDocTests)
  target_link_libraries(VsMultiTrackDocTests PRIVATE VsFileIoCore)
endif()
