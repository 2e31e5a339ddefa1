vs_test(VsResultsTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/results_test.cpp LIBS VsCommon)
