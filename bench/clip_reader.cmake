vs_benchmark(VsClipReaderBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/clip_reader_bench.cpp LIBS VsEngineCore)
