vs_test(VsDivideFileTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/divide_file_test.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams VsCommon
  DEPENDS VsDivideFilter VsGraphSource VsStreams VsBufIn VsWrWav VsWrAiff VsWrAu VsWrRaw VsRdWav)
vs_test(VsMp3BitrateTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp3_bitrates_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../mp3_bitrates.cpp
  LIBS VsCommon mp3lame)
vs_test(VsDividePageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/divide_page_test.cpp
  LIBS VsPlatformGraph VsPlatformUi VsEngine VsEngineStreams VsCommon
  DEPENDS VsDivideFilter VsStreams VsBufIn VsWrWav VsRegister)
