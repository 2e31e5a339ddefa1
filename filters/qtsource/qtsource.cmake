# The QuickTime source: its reader and filter in a core the tests also link.
set(VS_QTS_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(VsQtSourceCore STATIC ${VS_QTS_DIR}/qt_movie_reader.cpp ${VS_QTS_DIR}/qt_source_filter.cpp)
target_include_directories(VsQtSourceCore PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(VsQtSourceCore PUBLIC VsPlatformGraph VsPlatformQuickTime VsPlatformUi)
set_target_properties(VsQtSourceCore PROPERTIES POSITION_INDEPENDENT_CODE ON)
vs_module(VsQtSource ${VS_QTS_DIR}/qt_source_entry.cpp)
target_link_libraries(VsQtSource PRIVATE VsQtSourceCore)
vs_register_library(VsQtSource)
