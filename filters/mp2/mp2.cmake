# MPEG audio layer II: the shared header and tables, the encoding and decoding cores, and the
# two filters over them.
set(VS_MP2_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(VsMp2Common STATIC ${VS_MP2_DIR}/common/mp2_tables.cpp ${VS_MP2_DIR}/common/mp2_header.cpp)
target_include_directories(VsMp2Common PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(VsMp2Common PUBLIC VsCommon)
set_target_properties(VsMp2Common PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(VsMp2EncoderCore STATIC ${VS_MP2_DIR}/encoder/mp2_bit_writer.cpp ${VS_MP2_DIR}/encoder/mp2_psycho_model.cpp
  ${VS_MP2_DIR}/encoder/mp2_frame_encoder.cpp ${VS_MP2_DIR}/encoder/mp2_bit_allocation.cpp)
target_link_libraries(VsMp2EncoderCore PUBLIC VsMp2Common)
set_target_properties(VsMp2EncoderCore PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(VsMp2DecoderCore STATIC ${VS_MP2_DIR}/decoder/mp2_bit_reader.cpp ${VS_MP2_DIR}/decoder/mp2_frame_decoder.cpp
  ${VS_MP2_DIR}/decoder/mp2_synthesis.cpp)
target_link_libraries(VsMp2DecoderCore PUBLIC VsMp2Common)
set_target_properties(VsMp2DecoderCore PROPERTIES POSITION_INDEPENDENT_CODE ON)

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
