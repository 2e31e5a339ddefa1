vs_test(VsEngineDeviceWorkerTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/worker_test.cpp LIBS VsEngineCore
  LABELS tsan)
vs_test(VsEngineRendererTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp LIBS VsEngineCore LABELS tsan)
vs_test(VsEngineDeviceListTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/lists_test.cpp LIBS VsEngineCore)
