target_sources(VsCommonCore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../chunk/chunk_file.cpp)
vs_test(VsChunkFileTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/chunk_file_test.cpp LIBS VsCommon LABELS asan tsan)
