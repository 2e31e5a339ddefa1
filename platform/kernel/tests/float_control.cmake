vs_test(VsKernelFloatControlTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/float_control_test.cpp LIBS VsPlatform)
