vs_test(VsTimeScaleTests OPTIMIZED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_scale_engine_test.cpp ${CMAKE_CURRENT_LIST_DIR}/frame_pipeline_test.cpp
  LIBS VsTimeScale)
