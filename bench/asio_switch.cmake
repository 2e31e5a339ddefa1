vs_benchmark(VsAsioSwitchBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/asio_switch_bench.cpp LIBS VsEngineCore)
add_dependencies(VsAsioSwitchBench VsAsioSimDriver)
