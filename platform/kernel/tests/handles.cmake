vs_test(VsKernelHandleTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/handles_test.cpp LIBS VsPlatform LABELS tsan)
