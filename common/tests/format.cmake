vs_test(VsCommonFormatTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_format_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_files_test.cpp ${CMAKE_CURRENT_LIST_DIR}/temp_leftovers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_util_test.cpp LIBS VsCommon)
