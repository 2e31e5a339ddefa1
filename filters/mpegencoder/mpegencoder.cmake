# The MPEG encoder over the encoder library of platform/media: filter, encoding, settings and page in
# a core the tests also link.
set(VS_MPEGENC_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(VsMpegEncoderCore STATIC ${VS_MPEGENC_DIR}/pending_audio_ring.cpp ${VS_MPEGENC_DIR}/mpeg_encoder_settings.cpp
  ${VS_MPEGENC_DIR}/mpeg_encoder_filter.cpp ${VS_MPEGENC_DIR}/mpeg_encoder_encoding.cpp
  ${VS_MPEGENC_DIR}/mpeg_encoder_page.cpp)
target_link_libraries(VsMpegEncoderCore PUBLIC VsMediaFilterCore VsFilterCore VsPlatformMedia VsPlatformUi)
vs_module(VsMpegEncoder ${VS_MPEGENC_DIR}/mpeg_encoder_entry.cpp)
target_link_libraries(VsMpegEncoder PRIVATE VsMpegEncoderCore)
vs_add_resources(VsMpegEncoder ${VS_MPEGENC_DIR}/mpeg_encoder.rc)
vs_register_library(VsMpegEncoder)
