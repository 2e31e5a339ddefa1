# The records that cross deliverables.
vs_test(VsRecordsTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/marker_record_test.cpp LIBS VsCommon LABELS asan)
