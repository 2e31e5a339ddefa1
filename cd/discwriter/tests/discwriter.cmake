vs_test_program(VsDiscWriterLockChild ${CMAKE_CURRENT_LIST_DIR}/lock_child.cpp)
if(TARGET VsDiscWriterLockChild)
  target_link_libraries(VsDiscWriterLockChild PRIVATE VsDiscWriterCore)
endif()
vs_test(VsDiscWriterTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/track_list_test.cpp ${CMAKE_CURRENT_LIST_DIR}/drive_jobs_test.cpp ${CMAKE_CURRENT_LIST_DIR}/disc_info_test.cpp ${CMAKE_CURRENT_LIST_DIR}/file_system_test.cpp ${CMAKE_CURRENT_LIST_DIR}/video_rip_test.cpp LIBS VsDiscWriterCore DEPENDS VsDiscWriter)
vs_test(VsDiscWriterLockTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/lock_test.cpp LIBS VsDiscWriterCore
  DEPENDS VsDiscWriterLockChild LABELS asan)
vs_test(VsDiscWriterParseTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_cd_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_description_test.cpp LIBS VsDiscWriterCore LABELS asan)
vs_test(VsDiscWriterThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_test.cpp LIBS VsDiscWriterCore LABELS tsan)
