if(TARGET VsEditorShell)
  vs_benchmark(VsSkinBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/skin_bench.cpp LIBS VsEditorShell)
  vs_editor_resources(VsSkinBench)
endif()
