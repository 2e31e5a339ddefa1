vs_test(VsSpectralTests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/blocks_test.cpp
  LIBS VsSpectral)
