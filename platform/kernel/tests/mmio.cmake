vs_test(VsKernelMmioTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mmio_test.cpp LIBS VsPlatform)
