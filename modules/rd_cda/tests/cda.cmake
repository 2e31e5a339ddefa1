# The track reader's parts over the real rip helper, the module through the stream manager, and a
# test-only rip helper that a test copies beside a copy of the module.
vs_test_library(VsCdRipFake ${CMAKE_CURRENT_LIST_DIR}/fake_rip.cpp ${CMAKE_SOURCE_DIR}/common/cd/module_entry.cpp)
target_include_directories(VsCdRipFake PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform)
target_link_libraries(VsCdRipFake PRIVATE VsPlatform)

vs_test(VsRdCdaTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cda_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cda_reader_test.cpp
  LIBS VsRdCdaCore VsCdRipCore VsCommon LABELS asan DEPENDS VsCdRip VsCdRipFake VsStreams VsRdCda)
