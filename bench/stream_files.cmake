vs_benchmark(VsStreamFilesBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_files_bench.cpp LIBS VsStreamsCore)
