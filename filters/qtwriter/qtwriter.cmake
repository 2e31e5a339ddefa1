# The QuickTime writer: its worker, settings and description in a core the tests also link, over
# the QuickTime interface; the page and entry in the library.
set(VS_QTW_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(VsQtWriterCore STATIC ${VS_QTW_DIR}/qt_writer_filter.cpp ${VS_QTW_DIR}/qt_movie_writer.cpp
  ${VS_QTW_DIR}/qt_source_movie.cpp ${VS_QTW_DIR}/qt_writer_description.cpp ${VS_QTW_DIR}/qt_writer_page.cpp)
target_link_libraries(VsQtWriterCore PUBLIC VsMediaFilterCore VsFilterCore VsPlatformQuickTime VsPlatformUi)
set_target_properties(VsQtWriterCore PROPERTIES POSITION_INDEPENDENT_CODE ON)
vs_module(VsQtWriter ${VS_QTW_DIR}/qt_writer_entry.cpp)
target_link_libraries(VsQtWriter PRIVATE VsQtWriterCore)
vs_add_resources(VsQtWriter ${VS_QTW_DIR}/qt_writer.rc)
vs_register_library(VsQtWriter)
