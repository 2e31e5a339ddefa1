vs_test(VsCommonFileRecordTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_records_test.cpp LIBS VsCommon)
