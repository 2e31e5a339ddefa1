vs_benchmark(VsMixSongBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mix_song_bench.cpp LIBS VsEngineCore)
