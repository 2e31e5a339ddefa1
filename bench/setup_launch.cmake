vs_benchmark(VsSetupLaunchBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/setup_launch_bench.cpp LIBS VsRunDriverSetup VsPlatform)
target_include_directories(VsSetupLaunchBench PRIVATE ${CMAKE_SOURCE_DIR})
