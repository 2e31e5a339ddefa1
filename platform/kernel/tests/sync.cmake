vs_test(VsKernelSyncTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_test.cpp ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sync_locks_test.cpp
  LIBS VsPlatform LABELS tsan)
vs_test(VsKernelTimeTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_time_test.cpp LIBS VsPlatform LABELS tsan)
