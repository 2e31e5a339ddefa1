vs_test(VsGraphTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_test.cpp
  LIBS VsPlatformGraph LABELS tsan)
vs_test(VsGraphTransformTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transform_test.cpp
  LIBS VsPlatformGraph LABELS tsan)

# A filter library with one class in its template table.
vs_test_library(VsTestGraphPlugin ${CMAKE_CURRENT_LIST_DIR}/test_plugin.cpp)
target_link_libraries(VsTestGraphPlugin PRIVATE VsPlatformGraph)
# The persistence stream reads stored settings, outside input: AddressSanitizer too.
vs_test(VsGraphPluginTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/factory_test.cpp ${CMAKE_CURRENT_LIST_DIR}/persist_test.cpp LIBS VsPlatformGraph DEPENDS VsTestGraphPlugin
  LABELS asan)
if(TARGET VsGraphPluginTests)
  target_compile_definitions(VsGraphPluginTests PRIVATE VS_GRAPH_LIBRARY="$<TARGET_FILE:VsPlatformGraph>")
endif()
vs_test(VsGraphReconnectTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reconnect_test.cpp
  LIBS VsPlatformGraph LABELS tsan)

# A library that registers filters and a DMO, for the registry, intelligent connection and DMO tests.
vs_test_library(VsTestGraphRegistered ${CMAKE_CURRENT_LIST_DIR}/test_registered.cpp)
target_link_libraries(VsTestGraphRegistered PRIVATE VsPlatformGraph)
vs_test(VsGraphRegistryTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_test.cpp
  LIBS VsPlatformGraph DEPENDS VsRegister VsTestGraphRegistered)
vs_test(VsGraphAudioRendererTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_renderer_test.cpp
  LIBS VsPlatformGraph LABELS tsan)
