/*
 * Opens libavcodec contexts from AvSettings and runs 16-bit interleaved samples through them. Both
 * Open functions look the codec up by name and share Configure; Encode and Decode then send one
 * frame or packet and drain whatever comes back, appending it to the caller's vector. Samples are
 * rearranged on the way when the codec keeps each channel in its own plane. The context carries
 * the codec's state from one call to the next.
 */
#include "media/av_codec.h"

#include <cstring>

#include "media/ffmpeg.h"

namespace vs::media {
namespace {

using Frame = std::unique_ptr<AVFrame, av::FrameFree>;
using Packet = std::unique_ptr<AVPacket, av::PacketFree>;

// Everything here has to be set before avcodec_open2, which checks the fields and sets the codec
// up from them. A null codec is let through as a null result, so callers can pass the outcome of a
// lookup directly.
AvContext Configure(const AVCodec* codec, const AvSettings& s) {
  if (codec == nullptr) return nullptr;
  vs::media::av::QuietLog();
  AvContext context(avcodec_alloc_context3(codec));
  if (!context) return nullptr;
  AVCodecContext* c = context.get();
  c->sample_rate = s.rate;
  av_channel_layout_default(&c->ch_layout, s.channels);
  c->block_align = s.blockAlign;
  c->bits_per_coded_sample = s.bitsPerCodedSample;
  c->bit_rate = s.bitRate;
  c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  // An encoder gets the first sample format it lists. Encode fills only the two 16-bit layouts, so
  // an encoder that lists another one first opens but fails on its first frame.
  if (av_codec_is_encoder(codec)) c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  for (const auto& [name, value] : s.options) av_opt_set_int(c->priv_data, name.c_str(), value, 0);
  if (!s.extradata.empty()) {
    // libavcodec may read past the end of the extradata, hence the zeroed padding, which
    // extradata_size leaves out. The context owns the memory, so it must come from libavutil's
    // allocator.
    c->extradata = static_cast<uint8_t*>(av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (c->extradata == nullptr) return nullptr;
    std::memcpy(c->extradata, s.extradata.data(), s.extradata.size());
    c->extradata_size = static_cast<int>(s.extradata.size());
  }
  if (avcodec_open2(c, codec, nullptr) < 0) return nullptr;
  return context;
}

// Planar samples are woven together: in stereo, sample 3 of channel 1 lands at index 3 * 2 + 1 =
// 7. What the vector already held stays in front.
void AppendSamples(const AVFrame* f, int channels, std::vector<int16_t>* out) {
  const size_t start = out->size();
  out->resize(start + size_t(f->nb_samples) * channels);
  int16_t* dst = out->data() + start;
  if (f->format == AV_SAMPLE_FMT_S16) {
    std::memcpy(dst, f->data[0], size_t(f->nb_samples) * channels * sizeof(int16_t));
  } else if (f->format == AV_SAMPLE_FMT_S16P) {
    for (int ch = 0; ch < channels; ++ch) {
      const auto* plane = reinterpret_cast<const int16_t*>(f->extended_data[ch]);
      for (int i = 0; i < f->nb_samples; ++i) dst[size_t(i) * channels + ch] = plane[i];
    }
  } else {
    // For any other format the growth is undone and nothing is appended, which the block decoder
    // notices by its size check.
    out->resize(start);
  }
}

}  // namespace

void AvContextFree::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }

std::unique_ptr<AvEncoder> AvEncoder::Open(const AvSettings& s) {
  AvContext context = Configure(avcodec_find_encoder_by_name(s.codec.c_str()), s);
  if (!context) return nullptr;
  // Set after the open, because opening may put the encoder's own preferred count here.
  if (s.frameSize != 0) context->frame_size = s.frameSize;
  return std::unique_ptr<AvEncoder>(new AvEncoder(std::move(context)));
}

int AvEncoder::FrameSize() const {
  return (context_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? 0 : context_->frame_size;
}

bool AvEncoder::Encode(const int16_t* interleaved, int samples, std::vector<BYTE>* out) {
  AVCodecContext* c = context_.get();
  const int channels = c->ch_layout.nb_channels;
  Frame frame(av_frame_alloc());
  Packet packet(av_packet_alloc());
  if (!frame || !packet) return false;
  frame->nb_samples = samples;
  frame->format = c->sample_fmt;
  frame->sample_rate = c->sample_rate;
  // The buffer's size follows from the sample count, format and layout, so these must be filled in
  // before it is allocated.
  if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
    return false;
  }
  if (c->sample_fmt == AV_SAMPLE_FMT_S16P) {
    for (int ch = 0; ch < channels; ++ch) {
      auto* plane = reinterpret_cast<int16_t*>(frame->extended_data[ch]);
      for (int i = 0; i < samples; ++i) plane[i] = interleaved[size_t(i) * channels + ch];
    }
  } else if (c->sample_fmt == AV_SAMPLE_FMT_S16) {
    std::memcpy(frame->data[0], interleaved, size_t(samples) * channels * sizeof(int16_t));
  } else {
    return false;
  }
  if (avcodec_send_frame(c, frame.get()) < 0) return false;
  // One frame may give no packet, one or several. EAGAIN says the encoder wants more input, which
  // ends the loop as a success even when nothing was appended.
  for (;;) {
    const int r = avcodec_receive_packet(c, packet.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    out->insert(out->end(), packet->data, packet->data + packet->size);
    av_packet_unref(packet.get());
  }
}

std::unique_ptr<AvDecoder> AvDecoder::Open(const AvSettings& s) {
  AvContext context = Configure(avcodec_find_decoder_by_name(s.codec.c_str()), s);
  if (!context) return nullptr;
  return std::unique_ptr<AvDecoder>(new AvDecoder(std::move(context)));
}

bool AvDecoder::Decode(const BYTE* data, size_t size, std::vector<int16_t>* out) {
  AVCodecContext* c = context_.get();
  Packet packet(av_packet_alloc());
  Frame frame(av_frame_alloc());
  // av_new_packet adds the padding that decoders may read beyond the data, which the caller's
  // buffer does not promise; hence the copy.
  if (!packet || !frame || av_new_packet(packet.get(), static_cast<int>(size)) < 0) return false;
  std::memcpy(packet->data, data, size);
  if (avcodec_send_packet(c, packet.get()) < 0) return false;
  for (;;) {
    const int r = avcodec_receive_frame(c, frame.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    AppendSamples(frame.get(), c->ch_layout.nb_channels, out);
    av_frame_unref(frame.get());
  }
}

// Drops what the decoder keeps from earlier packets but leaves it open, so a new stream can start
// without another lookup.
void AvDecoder::Flush() { avcodec_flush_buffers(context_.get()); }

}  // namespace vs::media
