vs_benchmark(VsEffectGraphsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_graphs_bench.cpp
  LIBS VsFilterGraph VsCompressorGraph)
