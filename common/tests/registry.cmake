vs_test(VsCommonRegistryTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_test.cpp LIBS VsCommon)
