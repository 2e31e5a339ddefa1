/*
 * Hands out the coded bytes of a file's MPEG-1 or MPEG-2 video without decoding them. Open picks
 * the stream and has the demuxer discard the others; each Next then appends one packet to the
 * caller's buffer, with the stream headers ahead of the first packet when it lacks them. Position
 * and Size ask the same I/O context that Next reads through, so progress follows the demuxer and
 * can run ahead of the packets handed out.
 */
#include "media/video_packets.h"

#include <chrono>

#include "media/ffmpeg.h"
#include "media/av_input.h"

namespace vs::media {

namespace {
constexpr auto kPacketReadTimeout = std::chrono::seconds(5);
constexpr int kPacketMaxSide = 16384;
}  // namespace

struct VideoPackets::State {
  // Owns the format context that stream points into, so it must outlive any use of stream.
  std::unique_ptr<AvInput> input;
  AVStream* stream = nullptr;
  std::unique_ptr<AVPacket, av::PacketFree> packet;
  int kind = 0;
  // Stream headers kept apart from the packets go ahead of the first one.
  bool headerSent = false;
};

VideoPackets::VideoPackets(std::unique_ptr<State> state) : s_(std::move(state)) {}
VideoPackets::~VideoPackets() = default;

std::unique_ptr<VideoPackets> VideoPackets::Open(const std::string& path) {
  auto s = std::make_unique<State>();
  const char* why = nullptr;
  s->input = AvInput::Open(path, kPacketReadTimeout, &why);
  if (!s->input) return nullptr;
  AVFormatContext* format = s->input->Format();
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* stream = format->streams[i];
    // Cover art is also marked as video, so attached pictures are passed over.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      s->stream = stream;
      break;
    }
  }
  if (!s->stream) return nullptr;
  const AVCodecParameters* codec = s->stream->codecpar;
  // The first real video stream decides: if it is another codec, Open fails without trying later
  // streams.
  s->kind = codec->codec_id == AV_CODEC_ID_MPEG1VIDEO ? 1 : codec->codec_id == AV_CODEC_ID_MPEG2VIDEO ? 2 : 0;
  if (!s->kind || codec->width <= 0 || codec->height <= 0 || codec->width > kPacketMaxSide || codec->height > kPacketMaxSide) {
    return nullptr;
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i] != s->stream) format->streams[i]->discard = AVDISCARD_ALL;
  }
  s->packet.reset(av_packet_alloc());
  if (!s->packet) return nullptr;
  return std::unique_ptr<VideoPackets>(new VideoPackets(std::move(s)));
}

int VideoPackets::Kind() const { return s_->kind; }
int VideoPackets::Width() const { return s_->stream->codecpar->width; }
int VideoPackets::Height() const { return s_->stream->codecpar->height; }
int64_t VideoPackets::BitRate() const { return s_->stream->codecpar->bit_rate > 0 ? s_->stream->codecpar->bit_rate : 0; }

bool VideoPackets::Next(std::vector<uint8_t>* out) {
  AVFormatContext* format = s_->input->Format();
  AVPacket* packet = s_->packet.get();
  for (;;) {
    // Each read gets its own five seconds; the deadline is lifted afterwards so that the time
    // between calls does not count.
    s_->input->SetDeadline(AvInput::Clock::now() + kPacketReadTimeout);
    const int read = av_read_frame(format, packet);
    s_->input->SetDeadline(AvInput::Clock::time_point::max());
    if (read < 0) return false;
    if (packet->stream_index != s_->stream->index || packet->size <= 0) {
      av_packet_unref(packet);
      continue;
    }
    const AVCodecParameters* codec = s_->stream->codecpar;
    // 00 00 01 B3 starts an MPEG sequence header. A packet that opens with it carries its own
    // headers, and adding extradata would repeat them.
    const bool sequenceFirst = packet->size >= 4 && packet->data[0] == 0 && packet->data[1] == 0 && packet->data[2] == 1 &&
                               packet->data[3] == 0xB3;
    if (!s_->headerSent && !sequenceFirst && codec->extradata && codec->extradata_size > 0) {
      out->insert(out->end(), codec->extradata, codec->extradata + codec->extradata_size);
    }
    // Set whether or not headers were added, so they can go ahead of the first packet only.
    s_->headerSent = true;
    out->insert(out->end(), packet->data, packet->data + packet->size);
    av_packet_unref(packet);
    return true;
  }
}

int64_t VideoPackets::Position() const {
  AVIOContext* io = s_->input->Format()->pb;
  return io ? avio_tell(io) : 0;
}

int64_t VideoPackets::Size() const {
  AVIOContext* io = s_->input->Format()->pb;
  return io ? avio_size(io) : 0;
}

}  // namespace vs::media
