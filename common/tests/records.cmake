# The records that cross deliverables: stored and exchanged bytes, so they run under AddressSanitizer.
vs_test(VsRecordsTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/marker_record_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_records_test.cpp ${CMAKE_CURRENT_LIST_DIR}/file_records_test.cpp
  LIBS VsCommon LABELS asan)
