find_package(Qt6 REQUIRED COMPONENTS Widgets)
vs_test(VsUiGdiTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdi_test.cpp LIBS VsPlatformUi)
