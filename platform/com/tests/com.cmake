vs_test(VsComTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/guid_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/aggregation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory_stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stream_semantics_test.cpp
  LIBS VsPlatform)
vs_test(VsComThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/memory_thread_test.cpp ${CMAKE_CURRENT_LIST_DIR}/apartment_test.cpp
  LIBS VsPlatform LABELS tsan)

# The in-process server the activation tests register in their own hive, a copy of it without class
# objects and one that breaks the rules.
vs_test_library(VsTestComServer ${CMAKE_CURRENT_LIST_DIR}/com_test_server.cpp)
target_link_libraries(VsTestComServer PRIVATE VsPlatform)
vs_test_library(VsTestComServerNoEntry ${CMAKE_CURRENT_LIST_DIR}/com_test_server.cpp)
target_link_libraries(VsTestComServerNoEntry PRIVATE VsPlatform)
target_compile_definitions(VsTestComServerNoEntry PRIVATE COM_TEST_SERVER_WITHOUT_CLASS_OBJECTS)
vs_test_library(VsTestComServerMisbehaving ${CMAKE_CURRENT_LIST_DIR}/com_test_server.cpp)
target_link_libraries(VsTestComServerMisbehaving PRIVATE VsPlatform)
target_compile_definitions(VsTestComServerMisbehaving PRIVATE COM_TEST_SERVER_MISBEHAVING)
vs_test(VsComActivationTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/activation_test.cpp LIBS VsPlatform
  DEPENDS VsTestComServer VsTestComServerNoEntry VsTestComServerMisbehaving)
