vs_benchmark(VsViewStrokesBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_strokes_bench.cpp LIBS VsViewModel VsEngineCore)
