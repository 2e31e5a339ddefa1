vs_test(VsDivideFileTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/divide_file_test.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams VsCommon
  DEPENDS VsDivideFilter VsGraphSource VsStreams VsBufIn VsWrWav VsWrAiff VsWrAu VsWrRaw VsRdWav)
vs_test(VsMp3BitrateTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp3_bitrates_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../mp3_bitrates.cpp
  LIBS VsCommon mp3lame)
