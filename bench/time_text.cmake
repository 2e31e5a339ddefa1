if(TARGET VsEditorShell)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VS_BENCH_AVUTIL REQUIRED IMPORTED_TARGET libavutil)
  vs_benchmark(VsTimeTextBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_text_bench.cpp LIBS VsEditorShell
    PkgConfig::VS_BENCH_AVUTIL)
endif()
