# Two language libraries, resources only: one serving the stream manager's version, one too old.
vs_test_library(VsStreamsLangAccepted ${CMAKE_CURRENT_LIST_DIR}/language/language_library.cpp)
vs_add_resources(VsStreamsLangAccepted ${CMAKE_CURRENT_LIST_DIR}/language/accepted.rc)
vs_test_library(VsStreamsLangRefused ${CMAKE_CURRENT_LIST_DIR}/language/language_library.cpp)
vs_add_resources(VsStreamsLangRefused ${CMAKE_CURRENT_LIST_DIR}/language/refused.rc)

vs_test(VsStreamsLibraryTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/streams_library_test.cpp
  LIBS VsCommon
  DEPENDS VsStreams VsStreamsLangAccepted VsStreamsLangRefused)
