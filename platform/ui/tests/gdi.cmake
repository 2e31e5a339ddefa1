find_package(Qt6 REQUIRED COMPONENTS Widgets)
vs_test(VsUiGdiTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdi_test.cpp ${CMAKE_CURRENT_LIST_DIR}/gdi_drawing_test.cpp
        LIBS VsPlatformUi)
vs_test(VsUiGdiplusTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdiplus_test.cpp LIBS VsPlatformUi)
if(TARGET VsUiGdiplusTests)
  vs_add_resources(VsUiGdiplusTests ${CMAKE_CURRENT_LIST_DIR}/gdiplus_test.rc ${CMAKE_CURRENT_LIST_DIR})
endif()
