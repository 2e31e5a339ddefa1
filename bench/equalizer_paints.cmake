vs_benchmark(VsEqualizerPaintsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/equalizer_paints_bench.cpp
  LIBS VsParamEqPages VsFftEqPages VsFftEqEffect VsFrequencyAnalysis)
