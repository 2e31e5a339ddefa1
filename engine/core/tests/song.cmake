vs_test(VsEngineSongTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/multitrack_test.cpp ${CMAKE_CURRENT_LIST_DIR}/track_test.cpp
  LIBS VsEngineCore)
