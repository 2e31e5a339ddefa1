vs_benchmark(VsGdiBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdi_bench.cpp LIBS VsPlatformUi)
