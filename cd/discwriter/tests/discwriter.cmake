vs_test_program(VsDiscWriterLockChild ${CMAKE_CURRENT_LIST_DIR}/lock_child.cpp)
if(TARGET VsDiscWriterLockChild)
  target_link_libraries(VsDiscWriterLockChild PRIVATE VsDiscWriterCore)
endif()
vs_test(VsDiscWriterTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/track_list_test.cpp ${CMAKE_CURRENT_LIST_DIR}/drive_jobs_test.cpp LIBS VsDiscWriterCore DEPENDS VsDiscWriter)
vs_test(VsDiscWriterLockTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/lock_test.cpp LIBS VsDiscWriterCore
  DEPENDS VsDiscWriterLockChild LABELS asan)
