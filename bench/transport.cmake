if(TARGET VsTransport)
  vs_benchmark(VsTransportBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/transport_bench.cpp LIBS VsTransport VsEditorDocumentTesting)
  target_include_directories(VsTransportBench PRIVATE ${CMAKE_SOURCE_DIR})
endif()
