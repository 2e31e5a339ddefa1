vs_benchmark(VsMessagesBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_bench.cpp LIBS VsPlatform)
