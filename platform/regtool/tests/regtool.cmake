vs_test_library(VsRegtoolTestServer ${CMAKE_CURRENT_LIST_DIR}/test_server.cpp)
target_link_libraries(VsRegtoolTestServer PRIVATE VsPlatform)
vs_test_library(VsRegtoolTestNoEntry ${CMAKE_CURRENT_LIST_DIR}/test_no_entry.cpp)
target_link_libraries(VsRegtoolTestNoEntry PRIVATE VsPlatform)
vs_test(VsRegtoolTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/regtool_test.cpp LIBS VsPlatform
  DEPENDS VsRegister VsRegtoolTestServer VsRegtoolTestNoEntry)
