vs_test(VsUiPropertyTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/property_sheet_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/property_frame_test.cpp ${CMAKE_CURRENT_LIST_DIR}/data_exchange_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/property_sheet_wnd_test.cpp LIBS VsPlatformUi Qt6::Test)
if(TARGET VsUiPropertyTests)
  vs_add_resources(VsUiPropertyTests ${CMAKE_CURRENT_LIST_DIR}/property_test.rc ${CMAKE_CURRENT_LIST_DIR})
endif()
