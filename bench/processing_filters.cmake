vs_benchmark(VsProcessingFiltersBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/processing_filters_bench.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams)
target_include_directories(VsProcessingFiltersBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsProcessingFiltersBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsProcessingFiltersBench VsTrackReader VsTrackWriter VsGraphSource VsFindSpace VsDivideFilter
  VsSourceFilter VsStreams VsBufIn VsBufOut VsRdWav VsWrWav)
