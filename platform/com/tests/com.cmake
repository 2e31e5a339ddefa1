vs_test(VsComTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/guid_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/aggregation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory_stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stream_semantics_test.cpp
  LIBS VsPlatform)
vs_test(VsComThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/memory_thread_test.cpp LIBS VsPlatform LABELS tsan)
