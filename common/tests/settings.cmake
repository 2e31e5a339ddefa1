vs_test(VsCommonSettingsTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_values_test.cpp LIBS VsCommon)
