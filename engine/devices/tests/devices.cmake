vs_test(VsEngineDeviceWorkerTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/worker_test.cpp LIBS VsEngineCore
  LABELS tsan)
