/*
 * Wraps one libavcodec DV encoder together with a single reusable picture and packet. Open builds
 * them all or returns null; after that the caller fills the picture through Planes and Strides and
 * calls EncodePicture, once per frame. Planes must be asked again for each picture, because making
 * the picture writable can move its buffers.
 */
#include "media/dv_frame_encoder.h"

#include <cmath>

#include "media/ffmpeg.h"

namespace vs::media {

struct DvFrameEncoder::State {
  bool pal = true;
  std::unique_ptr<AVCodecContext, av::CodecFree> codec;
  std::unique_ptr<AVFrame, av::FrameFree> picture;
  std::unique_ptr<AVPacket, av::PacketFree> packet;
  int64_t next = 0;
};

bool DvFrameEncoder::IsPalRate(int64_t frameDuration) {
  if (frameDuration <= 0) return true;
  const double rate = 1e7 / static_cast<double>(frameDuration);
  // A tie goes to PAL. A duration of 416667 gives about 24 frames a second, 1.0 from 25 and 5.97
  // from 29.97, so PAL; 333667 gives NTSC.
  return std::fabs(rate - 25.0) <= std::fabs(rate - 30000.0 / 1001.0);
}

DvFrameEncoder::DvFrameEncoder(std::unique_ptr<State> state) : s_(std::move(state)) {}
DvFrameEncoder::~DvFrameEncoder() = default;

std::unique_ptr<DvFrameEncoder> DvFrameEncoder::Open(bool pal) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (!encoder) return nullptr;
  auto s = std::make_unique<State>();
  s->pal = pal;
  s->codec.reset(avcodec_alloc_context3(encoder));
  if (!s->codec) return nullptr;
  AVCodecContext* c = s->codec.get();
  c->width = kWidth;
  c->height = pal ? 576 : 480;
  c->pix_fmt = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
  c->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
  c->framerate = pal ? AVRational{25, 1} : AVRational{30000, 1001};
  // Both shapes show as 4:3: 720 * 16/15 = 768 by 576, and 720 * 8/9 = 640 by 480.
  c->sample_aspect_ratio = pal ? AVRational{16, 15} : AVRational{8, 9};
  // The coder's slices run on as many threads as the machine offers, as ffmpeg runs them.
  c->thread_count = 0;
  c->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(c, encoder, nullptr) < 0) return nullptr;
  s->picture.reset(av_frame_alloc());
  s->packet.reset(av_packet_alloc());
  if (!s->picture || !s->packet) return nullptr;
  s->picture->format = c->pix_fmt;
  s->picture->width = c->width;
  s->picture->height = c->height;
  // The buffer is sized from format, width and height, so these have to be set first.
  if (av_frame_get_buffer(s->picture.get(), 0) < 0) return nullptr;
  return std::unique_ptr<DvFrameEncoder>(new DvFrameEncoder(std::move(s)));
}

bool DvFrameEncoder::Pal() const { return s_->pal; }
int DvFrameEncoder::Height() const { return s_->pal ? 576 : 480; }
int64_t DvFrameEncoder::FrameDuration() const { return s_->pal ? 400000 : 333667; }
size_t DvFrameEncoder::FrameBytes() const { return s_->pal ? 144000 : 120000; }

uint8_t* const* DvFrameEncoder::Planes() {
  // The codec may still hold a reference to the last picture; writing then needs a fresh copy.
  return av_frame_make_writable(s_->picture.get()) < 0 ? nullptr : s_->picture->data;
}

const int* DvFrameEncoder::Strides() const { return s_->picture->linesize; }

bool DvFrameEncoder::EncodePicture(std::vector<uint8_t>* frame) {
  if (!frame) return false;
  s_->picture->pts = s_->next++;
  if (avcodec_send_frame(s_->codec.get(), s_->picture.get()) < 0) return false;
  // One picture in must give one packet out at once; a codec asking for more input counts as
  // failure.
  if (avcodec_receive_packet(s_->codec.get(), s_->packet.get()) < 0) return false;
  frame->assign(s_->packet->data, s_->packet->data + s_->packet->size);
  av_packet_unref(s_->packet.get());
  return frame->size() == FrameBytes();
}

}  // namespace vs::media
