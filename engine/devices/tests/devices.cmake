vs_test(VsEngineDeviceWorkerTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/worker_test.cpp LIBS VsEngineCore
  LABELS tsan)
vs_test(VsEngineRendererTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp LIBS VsEngineCore LABELS tsan)
vs_test(VsEngineDeviceListTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/lists_test.cpp LIBS VsEngineCore)
vs_test(VsEngineCaptureTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_test.cpp LIBS VsEngineCore LABELS tsan)
vs_test(VsEngineDirectSoundTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/direct_sound_test.cpp LIBS VsEngineCore LABELS tsan)
vs_test(VsEngineDeviceExportTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_test.cpp LIBS VsEngine VsCommon)
