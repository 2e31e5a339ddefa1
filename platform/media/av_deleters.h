// Deleters that let std::unique_ptr own libavcodec, libavutil and libswscale objects. Include
// after the libraries' own headers.
#pragma once

namespace vs::media::av {

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

}  // namespace vs::media::av
