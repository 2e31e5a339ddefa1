vs_test(VsStreamObjectTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_id_test.cpp LIBS VsCommon)
if(TARGET VsStreamObjectTests)
  target_include_directories(VsStreamObjectTests PRIVATE ${CMAKE_SOURCE_DIR})
endif()
