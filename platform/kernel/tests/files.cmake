vs_test(VsKernelFileTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp ${CMAKE_CURRENT_LIST_DIR}/files_find_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp LIBS VsPlatform)
