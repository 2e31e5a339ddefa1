vs_test(VsChainManagerTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_manager_test.cpp LIBS VsCommon
  DEPENDS VsStreams VsRdWav VsWrWav)
