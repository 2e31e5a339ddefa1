vs_test_library(VsStreamsTestModuleA ${CMAKE_CURRENT_LIST_DIR}/stream_test_module.cpp)
target_link_libraries(VsStreamsTestModuleA PRIVATE VsPlatform)
vs_test_library(VsStreamsTestModuleB ${CMAKE_CURRENT_LIST_DIR}/stream_test_module.cpp)
target_link_libraries(VsStreamsTestModuleB PRIVATE VsPlatform)

vs_test(VsStreamObjectTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_id_test.cpp ${CMAKE_CURRENT_LIST_DIR}/stream_manager_test.cpp
  LIBS VsStreamsCore
  DEPENDS VsStreamsTestModuleA VsStreamsTestModuleB)

vs_test(VsStreamRegistryTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/class_enumerator_test.cpp ${CMAKE_CURRENT_LIST_DIR}/genre_test.cpp
  LIBS VsStreamsCore)

vs_test(VsStreamFunctionsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_functions_test.cpp ${CMAKE_CURRENT_LIST_DIR}/streams_init_test.cpp
  LIBS VsStreamsCore)
