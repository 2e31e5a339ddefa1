vs_benchmark(VsMultiTrackDocBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/multitrack_doc_bench.cpp
  LIBS VsEditorDocument VsEngine VsCommon)
