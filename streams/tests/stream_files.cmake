vs_test(VsStreamFilesTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/raw_file_test.cpp ${CMAKE_CURRENT_LIST_DIR}/riff_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/id3_tag_test.cpp ${CMAKE_CURRENT_LIST_DIR}/id3_file_reader_test.cpp ${CMAKE_CURRENT_LIST_DIR}/info_tags_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wave_file_reader_test.cpp
  LIBS VsStreamsCore
  LABELS asan)
