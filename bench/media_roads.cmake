vs_benchmark(VsMediaRoadsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_roads_bench.cpp LIBS VsFileIoCore)
target_include_directories(VsMediaRoadsBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsMediaRoadsBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsMediaRoadsBench VsFileIo VsRdVideo)
