if(TARGET VsEditorShell)
  vs_benchmark(VsControllerDispatchBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/controller_dispatch_bench.cpp LIBS VsEditorShell)
endif()
