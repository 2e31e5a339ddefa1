# The document's open, save and edit roads over the real file helper, stream modules and engine.
set(VS_ROAD_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
vs_multitrack_doc_test(VsDocumentMixdownTests ${VS_ROAD_TEST_DIR}/mixdown_decisions_test.cpp)
add_library(VsDocumentRoadFixture STATIC ${VS_ROAD_TEST_DIR}/road_fixture.cpp)
target_link_libraries(VsDocumentRoadFixture PUBLIC VsMultiTrackDocFixture VsFileIoCore VsTestSupport)
vs_test(VsDocumentRoadTests SOURCES ${VS_ROAD_TEST_DIR}/roads_test.cpp ${VS_ROAD_TEST_DIR}/track_steps_test.cpp
  ${VS_ROAD_TEST_DIR}/save_decisions_test.cpp LIBS VsDocumentRoadFixture VsPlatformCd DEPENDS VsFileIo VsRdMp3)
if(TARGET VsDocumentRoadTests)
  vs_editor_resources(VsDocumentRoadTests)
endif()
# A save of the document's own file killed at each step of its protocol and inside the helper's write.
if(NOT VS_SANITIZE)
  vs_test_program(VsDocumentSaveCrashChild ${VS_ROAD_TEST_DIR}/save_crash_child.cpp)
  target_link_libraries(VsDocumentSaveCrashChild PRIVATE VsDocumentRoadFixture)
  vs_editor_resources(VsDocumentSaveCrashChild)
  add_dependencies(VsDocumentSaveCrashChild VsFileIo)
  vs_test(VsDocumentSaveCrashTests SOURCES ${VS_ROAD_TEST_DIR}/save_crash_test.cpp ${VS_ROAD_TEST_DIR}/child_process.cpp
    LIBS VsCommon DEPENDS VsDocumentSaveCrashChild)
endif()
