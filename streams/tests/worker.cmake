vs_test(VsWorkerTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/worker_test.cpp LIBS VsStreamsCore LABELS tsan)
