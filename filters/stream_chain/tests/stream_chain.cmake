vs_test(VsWriterSettingsRulesTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_settings_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../writer_settings_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../channel_plan.cpp
  LIBS VsFilterCore)
