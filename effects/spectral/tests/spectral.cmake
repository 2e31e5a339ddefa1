vs_test(VsSpectralTests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/blocks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
  LIBS VsSpectral
  LABELS asan)
vs_test(VsNoiseRemovalTests OPTIMIZED SOURCES ${CMAKE_CURRENT_LIST_DIR}/removal_test.cpp LIBS VsSpectral)
vs_test(VsSpectralAllocationTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/allocation_test.cpp LIBS VsSpectral)
vs_test(VsSpectralWorkersTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/learning_workers_test.cpp LIBS VsSpectral
  LABELS tsan)
