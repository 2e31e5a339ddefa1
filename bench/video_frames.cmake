vs_benchmark(VsVideoFramesBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_frames_bench.cpp LIBS VsPlatformMedia)
target_include_directories(VsVideoFramesBench PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform)
