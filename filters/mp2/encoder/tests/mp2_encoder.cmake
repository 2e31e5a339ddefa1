add_library(VsMp2TestSupport STATIC ${CMAKE_CURRENT_LIST_DIR}/../../common/tests/mp2_test_support.cpp)
target_link_libraries(VsMp2TestSupport PUBLIC VsMp2EncoderCore VsTestSupport)

vs_test(VsMp2CoreTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../common/tests/mp2_header_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp2_encoder_core_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp2_psycho_model_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp2_bit_allocation_test.cpp
  LIBS VsMp2TestSupport VsMp2EncoderCore VsMp2DecoderCore)
