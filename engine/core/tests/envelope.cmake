vs_test(VsEngineEnvelopeTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/envelope_test.cpp LIBS VsEngineCore)
vs_test(VsEngineEnvelopeThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/envelope_thread_test.cpp LIBS VsEngineCore
  LABELS tsan)
