vs_test(VsChainManagerTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_manager_test.cpp LIBS VsCommon
  LABELS tsan DEPENDS VsStreams VsRdWav VsWrWav)
