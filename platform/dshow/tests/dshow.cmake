vs_test(VsGraphTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_test.cpp
  LIBS VsPlatformGraph LABELS tsan)
