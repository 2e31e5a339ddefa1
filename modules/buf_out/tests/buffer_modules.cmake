vs_test(VsBufferFormatRulesTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/buffer_format_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../buffer_format_rules.cpp
  LIBS VsCommon)
vs_test(VsBufferModulesTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/buffer_modules_test.cpp
  LIBS VsCommon
  LABELS tsan
  DEPENDS VsStreams VsBufIn VsBufOut VsRdWav VsWrWav)
