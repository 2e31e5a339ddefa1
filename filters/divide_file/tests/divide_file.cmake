vs_test(VsDivideFileTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/divide_file_test.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams VsIcRecCommon VsCommon
  DEPENDS VsDivideFilter VsGraphSource VsStreams VsBufIn VsWrWav VsWrAiff VsWrAu VsWrRaw VsRdWav VsWrOgg VsWrWma
    VsWrDss VsWrIcRec)
vs_test(VsMp3BitrateTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp3_bitrates_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../mp3_bitrates.cpp
  LIBS VsCommon mp3lame)
vs_test(VsDividePageTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/divide_page_test.cpp
  LIBS VsPlatformGraph VsPlatformUi VsEngine VsEngineStreams VsCommon
  DEPENDS VsDivideFilter VsStreams VsBufIn VsWrWav VsRegister)
# Test writers with the IC recorder's and the DSS writer's page classes, for the settings rules.
vs_test_stream_module(VsTestFormRpx ${CMAKE_CURRENT_LIST_DIR}/form_settings_module.cpp)
vs_test_stream_module(VsTestFormDss ${CMAKE_CURRENT_LIST_DIR}/form_settings_module.cpp)
if(TARGET VsTestFormDss)
  target_compile_definitions(VsTestFormRpx PRIVATE VS_FORM_KIND=0)
  target_compile_definitions(VsTestFormDss PRIVATE VS_FORM_KIND=1)
  target_include_directories(VsTestFormRpx PRIVATE ${CMAKE_SOURCE_DIR})
  target_include_directories(VsTestFormDss PRIVATE ${CMAKE_SOURCE_DIR})
endif()
vs_test(VsDivideSettingsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/divide_settings_test.cpp
  LIBS VsPlatformGraph VsCommon
  DEPENDS VsDivideFilter VsStreams VsBufIn VsTestFormRpx VsTestFormDss)
