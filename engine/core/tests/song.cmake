vs_test(VsEngineSongTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/multitrack_test.cpp ${CMAKE_CURRENT_LIST_DIR}/track_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clip_test.cpp ${CMAKE_CURRENT_LIST_DIR}/clip_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/track_source_test.cpp LIBS VsEngineCore)
vs_test(VsEngineSongThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_thread_test.cpp LIBS VsEngineCore
  LABELS tsan)
vs_test(VsEnginePeakSummaryTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/peak_summary_test.cpp LIBS VsEngineCore)
