vs_benchmark(VsEffectorsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/effectors_bench.cpp LIBS VsCommon)
