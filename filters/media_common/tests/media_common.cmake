# The push source that the media filters' graph tests feed their inputs with.
add_library(VsTestPushSource STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_push_source.cpp)
target_include_directories(VsTestPushSource PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(VsTestPushSource PUBLIC VsPlatformGraph)

vs_test(VsMediaSampleQueueTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_sample_queue_test.cpp
  LIBS VsMediaFilterCore VsTestPushSource
  LABELS tsan asan)
