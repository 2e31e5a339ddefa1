# MPEG audio layer II: the two filters over the codec's cores (common/mp2).
set(VS_MP2_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB VS_MP2_TEST_FRAGMENTS CONFIGURE_DEPENDS ${VS_MP2_DIR}/*/tests/*.cmake)
foreach(fragment ${VS_MP2_TEST_FRAGMENTS})
  include(${fragment})
endforeach()

vs_module(VsMp2Encoder ${VS_MP2_DIR}/encoder/mp2_encoder_filter.cpp ${VS_MP2_DIR}/encoder/mp2_encoder_entry.cpp)
target_link_libraries(VsMp2Encoder PRIVATE VsMp2EncoderCore VsFilterCore VsPlatformUi)
vs_add_resources(VsMp2Encoder ${VS_MP2_DIR}/encoder/mp2_encoder.rc)
vs_register_library(VsMp2Encoder)

vs_module(VsMp2Decoder ${VS_MP2_DIR}/decoder/mp2_decoder_filter.cpp ${VS_MP2_DIR}/decoder/mp2_decoder_entry.cpp)
target_link_libraries(VsMp2Decoder PRIVATE VsMp2DecoderCore VsFilterCore)
vs_register_library(VsMp2Decoder)
