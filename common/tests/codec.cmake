target_sources(VsCommonCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../codec/g711.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../codec/g721.cpp)
vs_test(VsCodecTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/codec_test.cpp LIBS VsCommon)
