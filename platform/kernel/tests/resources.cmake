# A test library carrying every resource type, and the tests that read it back from its file.
vs_test_library(VsResourceTestLibrary ${CMAKE_CURRENT_LIST_DIR}/resources/test_library.cpp)
vs_add_resources(VsResourceTestLibrary ${CMAKE_CURRENT_LIST_DIR}/resources/test_library.rc)

vs_test(VsResourceTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_test.cpp ${CMAKE_CURRENT_LIST_DIR}/resources_damage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources_module_test.cpp
  LIBS VsPlatform LABELS asan DEPENDS VsResourceTestLibrary)
if(TARGET VsResourceTests)
  target_include_directories(VsResourceTests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/resources)
  target_compile_definitions(VsResourceTests PRIVATE VS_RESOURCE_ASSETS="${CMAKE_CURRENT_LIST_DIR}/resources")
  vs_add_resources(VsResourceTests ${CMAKE_CURRENT_LIST_DIR}/resources/executable.rc)
endif()
