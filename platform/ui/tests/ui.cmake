find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
vs_test(VsUiInputTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_test.cpp LIBS VsPlatformUi Qt6::Test)
