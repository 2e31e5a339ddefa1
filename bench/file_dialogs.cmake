vs_benchmark(VsFileDialogsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_dialogs_bench.cpp LIBS VsFileIoCore)
target_include_directories(VsFileDialogsBench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(VsFileDialogsBench PRIVATE VS_BIN_DIR="${VS_BIN_DIR}")
add_dependencies(VsFileDialogsBench VsFileIo)
