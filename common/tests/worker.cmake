target_sources(VsCommonCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../worker/command_reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../worker/command_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../worker/window_notify.cpp)
vs_test(VsCommandQueueTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_queue_test.cpp LIBS VsCommon LABELS tsan)
