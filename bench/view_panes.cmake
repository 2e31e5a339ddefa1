if(TARGET VsEditorShell)
  vs_benchmark(VsViewPanesBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_panes_bench.cpp LIBS VsEditorShell)
  vs_editor_resources(VsViewPanesBench)
endif()
