set(VS_VIEW_MODEL_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
vs_test(VsViewModelTests SOURCES ${VS_VIEW_MODEL_TEST_DIR}/geometry_test.cpp ${VS_VIEW_MODEL_TEST_DIR}/navigator_test.cpp
  ${VS_VIEW_MODEL_TEST_DIR}/strokes_test.cpp
  ${VS_VIEW_MODEL_TEST_DIR}/panes_test.cpp
  ${VS_VIEW_MODEL_TEST_DIR}/envelope_test.cpp
  ${VS_VIEW_MODEL_TEST_DIR}/markers_test.cpp
  ${VS_VIEW_MODEL_TEST_DIR}/keys_test.cpp
  ${VS_VIEW_MODEL_TEST_DIR}/mouse_rules_test.cpp
  ${VS_VIEW_MODEL_TEST_DIR}/selection_press_test.cpp
  LIBS VsViewModel)
vs_test(VsViewModelEngineTests SOURCES ${VS_VIEW_MODEL_TEST_DIR}/engine_read_test.cpp
  ${VS_VIEW_MODEL_TEST_DIR}/sample_search_test.cpp LIBS VsViewModel VsEngineCore)
