vs_benchmark(VsDiscWriterBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/disc_writer_bench.cpp LIBS VsDiscWriterCore VsPlatformCd)
