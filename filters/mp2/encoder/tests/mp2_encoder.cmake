add_library(VsMp2TestSupport STATIC ${CMAKE_CURRENT_LIST_DIR}/../../common/tests/mp2_test_support.cpp)
target_link_libraries(VsMp2TestSupport PUBLIC VsMp2EncoderCore VsTestSupport)
# Measures signals: compiles as optimized test code.
set_target_properties(VsMp2TestSupport PROPERTIES VS_OPTIMIZED_TEST_CODE ON)

vs_test(VsMp2CoreTests OPTIMIZED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../common/tests/mp2_header_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp2_encoder_core_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp2_psycho_model_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp2_bit_allocation_test.cpp
  LIBS VsMp2TestSupport VsMp2EncoderCore VsMp2DecoderCore)

vs_test(VsMp2EncoderFilterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp2_encoder_filter_test.cpp ${VS_MP2_DIR}/encoder/mp2_encoder_filter.cpp
  LIBS VsMp2TestSupport VsTestPushSource VsFilterCore VsPlatformGraph VsPlatformUi
  DEPENDS VsMp2Encoder)
vs_test(VsMp2EncoderThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp2_encoder_thread_test.cpp
  LIBS VsMp2TestSupport VsTestPushSource VsPlatformGraph VsPlatformUi
  DEPENDS VsMp2Encoder
  LABELS tsan)
