vs_benchmark(VsDevicesBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/devices_bench.cpp LIBS VsEngineCore)
