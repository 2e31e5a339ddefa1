find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
vs_test_library(VsFxFakeSkin ${CMAKE_CURRENT_LIST_DIR}/fake_skin.cpp)
vs_test(VsFxSkinTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/skin_test.cpp LIBS VsEffectFramework Qt6::Test
        DEPENDS VsFxSkin VsFxFakeSkin VsShellChild)
if(TARGET VsFxSkinTests)
  target_link_libraries(VsFxFakeSkin PRIVATE VsPlatform)
  vs_add_resources(VsFxFakeSkin ${CMAKE_CURRENT_LIST_DIR}/fake_skin.rc)
  vs_add_resources(VsFxSkinTests ${CMAKE_CURRENT_LIST_DIR}/skin_test.rc ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR})
endif()
