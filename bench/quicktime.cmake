vs_benchmark(VsQuickTimeBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/quicktime_bench.cpp
  LIBS VsQtWriterCore VsQtSourceCore VsTestPushSource)
target_include_directories(VsQuickTimeBench PRIVATE ${CMAKE_SOURCE_DIR})
