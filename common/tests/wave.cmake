vs_test(VsCommonWaveTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/wave_format_test.cpp ${CMAKE_CURRENT_LIST_DIR}/converters_test.cpp
  LIBS VsCommon)
