/*
 * Turns packed 24-bit bitmaps into compressed packets through libswscale and libavcodec. Open
 * builds the codec context, one reusable picture and a scaler; Encode scales the caller's rows
 * into that picture, sends it and drains; Flush sends the null frame that ends the stream and
 * drains what was delayed. Packets reach the caller through the sink inside Drain, and a packet's
 * data must be used or copied there, because the packet is unreferenced as soon as the sink
 * returns. Encoder statistics collect in the shared state as packets come out, so Stats is
 * complete only after Flush.
 */
#include "media/rgb_video_encoder.h"

#include <cstdlib>
#include <cstring>

#include "media/ffmpeg.h"

#include "media/sliced_scale.h"

namespace vs::media {

// Keeps the libav types out of the header, which needs just a forward declaration of
// AVCodecContext.
struct RgbVideoEncoder::State {
  std::unique_ptr<AVCodecContext, av::CodecFree> context;
  std::unique_ptr<AVFrame, av::FrameFree> frame;
  std::unique_ptr<AVPacket, av::PacketFree> packet;
  std::unique_ptr<SwsContext, av::ScaleFree> scale;
  int width = 0;
  int height = 0;  // rows
  bool topDown = false;
  std::string stats;
};

RgbVideoEncoder::RgbVideoEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
RgbVideoEncoder::~RgbVideoEncoder() = default;

std::unique_ptr<RgbVideoEncoder> RgbVideoEncoder::Open(const RgbVideoEncoderSettings& s) {
  const AVCodec* codec = avcodec_find_encoder_by_name(s.codec.c_str());
  // The sign carries the row order: -480 means 480 rows stored top-down.
  const int rows = s.height < 0 ? -s.height : s.height;
  if (!codec || s.width <= 0 || rows <= 0) return nullptr;
  vs::media::av::QuietLog();
  auto state = std::make_unique<State>();
  state->width = s.width;
  state->height = rows;
  state->topDown = s.height < 0;
  state->context.reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = state->context.get();
  if (!c) return nullptr;
  c->width = s.outWidth > 0 ? s.outWidth : s.width;
  c->height = s.outHeight > 0 ? s.outHeight : rows;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  if (!s.pixelFormat.empty()) format = av_get_pix_fmt(s.pixelFormat.c_str());
  if (format == AV_PIX_FMT_NONE && codec->pix_fmts) format = codec->pix_fmts[0];
  if (format == AV_PIX_FMT_NONE) return nullptr;
  c->pix_fmt = format;
  c->time_base = AVRational{s.timeBaseNum, s.timeBaseDen};
  // The frame rate is the time base inverted: the default base of 1/25 second gives 25/1.
  c->framerate = AVRational{s.timeBaseDen, s.timeBaseNum};
  c->bit_rate = s.bitRate;
  c->max_b_frames = s.maxBFrames;
  if (s.gopSize >= 0) c->gop_size = s.gopSize;
  c->thread_count = s.threads;
  // Frame threads would hold frames back; a compressor gives each frame's data at once.
  c->thread_type = FF_THREAD_SLICE;
  c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  if (s.qscale > 0) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // Lambda units, 118 to one quantiser step: a qscale of 2 becomes 236.
    c->global_quality = FF_QP2LAMBDA * s.qscale;
  }
  if (s.pass == 1) c->flags |= AV_CODEC_FLAG_PASS1;
  if (s.pass == 2) {
    c->flags |= AV_CODEC_FLAG_PASS2;
    c->stats_in = av_strdup(s.stats.c_str());
    if (!c->stats_in) return nullptr;
  }
  for (const auto& [name, value] : s.options) av_opt_set(c->priv_data, name.c_str(), value.c_str(), 0);
  if (avcodec_open2(c, codec, nullptr) < 0) return nullptr;

  state->frame.reset(av_frame_alloc());
  state->packet.reset(av_packet_alloc());
  if (!state->frame || !state->packet) return nullptr;
  AVFrame* f = state->frame.get();
  f->format = c->pix_fmt;
  f->width = c->width;
  f->height = c->height;
  // The buffer is sized from the format, width and height, so these must be set first.
  if (av_frame_get_buffer(f, 0) < 0) return nullptr;
  state->scale.reset(NewSlicedScaler(s.width, rows, AV_PIX_FMT_BGR24, c->width, c->height, c->pix_fmt, SWS_BICUBIC));
  if (!state->scale) return nullptr;
  return std::unique_ptr<RgbVideoEncoder>(new RgbVideoEncoder(std::move(state)));
}

bool RgbVideoEncoder::Encode(const BYTE* bits, int64_t pts, bool key, const PacketSink& sink) {
  State& s = *state_;
  AVFrame* f = s.frame.get();
  // The encoder may still hold the picture of the last frame.
  if (av_frame_make_writable(f) < 0) return false;
  // Rows are padded to 4 bytes: a width of 5 takes 15 bytes, rounded up to 16.
  const int row = static_cast<int>(RowBytes(s.width));
  const uint8_t* source[4] = {bits, nullptr, nullptr, nullptr};
  int stride[4] = {row, 0, 0, 0};
  if (!s.topDown) {  // the first row in memory is the bottom one
    // Start at the last row in memory and step backwards: with 3 rows of 16 bytes the scaler reads
    // offsets 32, 16 and 0.
    source[0] = bits + size_t(row) * (s.height - 1);
    stride[0] = -row;
  }
  if (!SlicedScale(s.scale.get(), s.width, s.height, AV_PIX_FMT_BGR24, source, stride, f->width, f->height,
                   static_cast<AVPixelFormat>(f->format), f->data, f->linesize)) {
    return false;
  }
  f->pts = pts;
  // A fixed quantiser is taken from each picture: without it the encoder would use its least.
  f->quality = s.context->global_quality;
  // NONE leaves the choice of picture type to the encoder; the field is set on both paths because
  // the frame is reused.
  f->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  f->key_frame = key ? 1 : 0;
  if (avcodec_send_frame(s.context.get(), f) < 0) return false;
  return Drain(sink);
}

bool RgbVideoEncoder::Flush(const PacketSink& sink) {
  const int r = avcodec_send_frame(state_->context.get(), nullptr);
  // The encoder answers EOF when it is already draining, so a second Flush succeeds.
  if (r < 0 && r != AVERROR_EOF) return false;
  return Drain(sink);
}

bool RgbVideoEncoder::Drain(const PacketSink& sink) {
  State& s = *state_;
  AVPacket* p = s.packet.get();
  for (;;) {
    const int r = avcodec_receive_packet(s.context.get(), p);
    // EAGAIN means the encoder wants another frame, EOF that it is fully drained; both end the
    // loop successfully.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    if (s.context->stats_out) s.stats += s.context->stats_out;
    EncodedPacket out;
    out.data = p->data;
    out.size = static_cast<size_t>(p->size);
    out.pts = p->pts;
    out.dts = p->dts;
    out.key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    const bool ok = sink(out);
    av_packet_unref(p);
    // Unreferencing comes before this test, so a refusing sink does not leave the packet held.
    if (!ok) return false;
  }
}

std::string RgbVideoEncoder::Stats() const { return state_->stats; }
AVCodecContext* RgbVideoEncoder::Context() const { return state_->context.get(); }

}  // namespace vs::media
