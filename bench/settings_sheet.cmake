if(TARGET VsEditorShell)
  vs_benchmark(VsSettingsSheetBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_sheet_bench.cpp LIBS VsEditorShell)
  vs_editor_resources(VsSettingsSheetBench)
endif()
