vs_benchmark(VsEnginePeaksBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_peaks_bench.cpp LIBS VsEngineCore)
