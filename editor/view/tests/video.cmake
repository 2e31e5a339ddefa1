# The video track: its frame source, strip, preview and playback worker, over videos made by ffmpeg.
set(VS_VIDEO_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
function(vs_video_test name)
  cmake_parse_arguments(V "" "" "SOURCES;LABELS" ${ARGN})
  vs_test(${name} SOURCES ${V_SOURCES} LIBS VsView VsEditorShell VsEditorDocumentTesting Qt6::Test
    DEPENDS VsEditor VsStreams VsEngine VsFileIo LABELS ${V_LABELS})
  if(TARGET ${name})
    vs_editor_resources(${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/editor/shell/tests ${CMAKE_SOURCE_DIR}/platform/media/tests)
    target_compile_definitions(${name} PRIVATE VS_VIEW_TEST_DIR="${VS_VIDEO_TEST_DIR}")
  endif()
endfunction()
vs_video_test(VsViewVideoTests SOURCES ${VS_VIDEO_TEST_DIR}/video_strip_test.cpp ${VS_VIDEO_TEST_DIR}/video_view_test.cpp)
vs_video_test(VsViewVideoWorkerTests SOURCES ${VS_VIDEO_TEST_DIR}/video_worker_test.cpp LABELS tsan)
