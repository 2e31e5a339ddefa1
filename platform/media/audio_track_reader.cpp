/*
 * Reads the sound of a video file as interleaved samples in one form that is fixed when the file
 * is opened. Open picks the streams, sets up the decoder and fills in the track; Read then drains
 * a buffer of converted samples and has NextFrame refill it from the decoder whenever it runs
 * empty. A file with video but no sound yields silence of the video's length instead. Reading only
 * moves forward, and the position lives in the shared state, which has no lock.
 */
#include "media/audio_track_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/ffmpeg.h"

#include "kernel/debug.h"
#include "media/av_input.h"

namespace vs::media {
namespace {

// The streams of a damaged or hostile file must be found within this long.
constexpr auto kProbeTimeout = std::chrono::seconds(10);

void Debug(const std::string& path, const char* why) {
  OutputDebugStringA(("VsPlatformMedia: sound of \"" + path + "\": " + why + "\n").c_str());
}

// Cover art is stored as a video stream too; the attached picture flag keeps it from counting as
// video.
bool IsVideo(const AVStream* stream) {
  return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// The stream's own duration comes first, in units of its time base: 441000 units of 1/44100 make
// 10 seconds. Failing that, the container's duration is used, which counts microseconds. Zero
// means unknown.
double Seconds(const AVStream* stream, const AVFormatContext* format) {
  const AVRational tb = stream->time_base;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && tb.num > 0 && tb.den > 0) {
    return static_cast<double>(stream->duration) * tb.num / tb.den;
  }
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0) return static_cast<double>(format->duration) / AV_TIME_BASE;
  return 0;
}

}  // namespace

// Members are destroyed in reverse order, so the packet, frame and decoder go before the input
// they were fed from.
struct AudioTrackReader::State {
  std::string path;
  std::unique_ptr<AvInput> input;
  std::unique_ptr<AVCodecContext, av::CodecFree> codec;
  std::unique_ptr<AVFrame, av::FrameFree> frame;
  std::unique_ptr<AVPacket, av::PacketFree> packet;
  // Borrowed from the input's format context and valid only as long as that is open. Null means
  // the file has no sound.
  AVStream* stream = nullptr;
  Track track;
  int blockAlign = 0;
  std::vector<uint8_t> pending;  // converted samples not yet handed out
  // Byte offset into the pending samples; when it equals their size, a new frame is needed.
  size_t pendingUsed = 0;
  int64_t silenceLeft = 0;       // frames of silence still to give
  // Set once the decoder has been told that no more packets will come.
  bool flushed = false;
  bool ended = false;

  // One channel's plane into every `channels`-th sample of `out`.
  static void Interleave(const uint8_t* plane, uint8_t* out, int samples, int channels, int bytes) {
    // The argument only carries the sample type; its value is not used.
    const auto spread = [&](auto sample) {
      using T = decltype(sample);
      const T* in = reinterpret_cast<const T*>(plane);
      T* to = reinterpret_cast<T*>(out);
      for (int i = 0; i < samples; ++i) to[static_cast<size_t>(i) * channels] = in[i];
    };
    switch (bytes) {
      case 1: spread(uint8_t{}); break;
      case 2: spread(int16_t{}); break;
      // Four-byte samples, floats included, are moved as plain 32-bit patterns without changing
      // their value.
      default: spread(int32_t{}); break;
    }
  }

  // The decoded frame's samples, interleaved in the track's form, into `pending`.
  void Convert(const AVFrame* f) {
    const int channels = track.channels;
    const int samples = f->nb_samples;
    const auto format = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int inBytes = av_get_bytes_per_sample(format);
    const int outBytes = track.bits / 8;
    // This overwrites what was pending, so it may run only after everything before it has been
    // handed out.
    pending.resize(static_cast<size_t>(samples) * channels * outBytes);
    pendingUsed = 0;
    uint8_t* out = pending.data();
    const bool wide = format == AV_SAMPLE_FMT_DBL || format == AV_SAMPLE_FMT_DBLP;
    if (!planar && !wide && inBytes == outBytes) {
      // Interleaved already, in the track's own form.
      std::memcpy(out, f->extended_data[0], pending.size());
      return;
    }
    if (planar && !wide && inBytes == outBytes) {
      // Each channel starts one sample further on: in 16-bit stereo the second channel begins at
      // byte 2 and fills samples 1, 3, 5 and so on.
      for (int c = 0; c < channels; ++c) Interleave(f->extended_data[c], out + static_cast<size_t>(c) * outBytes, samples, channels, outBytes);
      return;
    }
    // What is left needs a change of sample size: doubles become floats, and 24-bit sound loses
    // the unused low byte of its 32-bit container.
    for (int i = 0; i < samples; ++i) {
      for (int c = 0; c < channels; ++c) {
        const uint8_t* in = planar ? f->extended_data[c] + static_cast<size_t>(i) * inBytes
                                   : f->extended_data[0] + (static_cast<size_t>(i) * channels + c) * inBytes;
        if (format == AV_SAMPLE_FMT_DBL || format == AV_SAMPLE_FMT_DBLP) {
          double value;
          std::memcpy(&value, in, sizeof(value));
          const float narrowed = static_cast<float>(value);
          std::memcpy(out, &narrowed, sizeof(narrowed));
        } else if (outBytes == 3) {
          // 24 bits kept in the top of 32.
          std::memcpy(out, in + 1, 3);
        } else {
          std::memcpy(out, in, static_cast<size_t>(outBytes));
        }
        out += outBytes;
      }
    }
  }

  // The next decoded frame converted into `pending`; false at the end.
  bool NextFrame() {
    for (;;) {
      if (input->Interrupted()) return false;
      const int got = avcodec_receive_frame(codec.get(), frame.get());
      if (got == 0) {
        // The track's rate and channel count were fixed at opening, so a frame that differs is
        // dropped rather than converted.
        const bool usable = frame->nb_samples > 0 && frame->ch_layout.nb_channels == track.channels &&
                            frame->sample_rate == track.rate;
        if (usable) Convert(frame.get());
        av_frame_unref(frame.get());
        if (usable) return true;
        continue;
      }
      // Before the flush, an error other than EAGAIN only leads to another attempt; after it, the
      // same error ends the sound.
      if (got == AVERROR_EOF || (got != AVERROR(EAGAIN) && flushed)) return false;
      if (got != AVERROR(EAGAIN)) continue;
      if (flushed) return false;
      // The decoder wants more input. A read error is treated like the end of the file, so frames
      // already held by the decoder still come out.
      const int read = av_read_frame(input->Format(), packet.get());
      if (read < 0) {
        // The end: the decoder gives up what it holds.
        avcodec_send_packet(codec.get(), nullptr);
        flushed = true;
        continue;
      }
      // A corrupt packet is passed over, as ffmpeg does.
      if (packet->stream_index == stream->index) avcodec_send_packet(codec.get(), packet.get());
      // The packet is reused for the next read, so its data is released here, also for packets of
      // other streams.
      av_packet_unref(packet.get());
    }
  }
};

AudioTrackReader::AudioTrackReader(std::unique_ptr<State> state) : s_(std::move(state)) {}
// Defaulted here, where State is a complete type that can be destroyed.
AudioTrackReader::~AudioTrackReader() = default;

// Returns null on failure. The reason starts as NotMedia and holds for every early return that
// does not set a more exact one; a caller that passes null simply gets no reason.
std::unique_ptr<AudioTrackReader> AudioTrackReader::Open(const std::string& path, Failure* failure) {
  Failure ignored;
  if (!failure) failure = &ignored;
  *failure = Failure::NotMedia;
  auto s = std::make_unique<State>();
  s->path = path;
  const char* why = nullptr;
  s->input = AvInput::Open(path, kProbeTimeout, &why);
  if (!s->input) {
    if (why) Debug(path, why);
    return nullptr;
  }
  AVFormatContext* format = s->input->Format();
  const AVStream* video = nullptr;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* stream = format->streams[i];
    if (!video && IsVideo(stream)) video = stream;
    if (!s->stream && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) s->stream = stream;
  }
  if (!video) {
    *failure = Failure::NoVideo;
    Debug(path, "has no video stream");
    return nullptr;
  }
  Track& track = s->track;
  const auto rateDuration = [](AVRational rate) -> int64_t {
    // Frame duration in units of 100 ns: 25 frames a second give 400000, and 30000/1001 gives
    // 333667 after rounding. Zero stands for an unknown rate.
    return rate.num > 0 && rate.den > 0 ? av_rescale(10000000, rate.den, rate.num) : 0;
  };
  track.videoFrameDuration = rateDuration(video->avg_frame_rate);
  if (track.videoFrameDuration <= 0) track.videoFrameDuration = rateDuration(video->r_frame_rate);
  const double videoSeconds = Seconds(video, format);
  // The container's frame count is preferred. Without one it is estimated from the length: 10
  // seconds at a duration of 400000 make 250 frames.
  track.videoFrames = video->nb_frames > 0 ? video->nb_frames
                      : track.videoFrameDuration > 0
                          ? std::llround(videoSeconds * 1e7 / static_cast<double>(track.videoFrameDuration))
                          : 0;

  if (!s->stream) {
    // No sound: silence as long as the video.
    track.rate = kSilenceRate;
    track.channels = 2;
    track.bits = 16;
    track.frames = std::llround(videoSeconds * kSilenceRate);
    s->silenceLeft = track.frames;
    // Two channels of 16 bits take 4 bytes per frame.
    s->blockAlign = 4;
    *failure = Failure::None;
    return std::unique_ptr<AudioTrackReader>(new AudioTrackReader(std::move(s)));
  }
  AVStream* stream = s->stream;
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  track.soundCodec = decoder ? decoder->name : avcodec_get_name(stream->codecpar->codec_id);
  if (decoder) {
    s->codec.reset(avcodec_alloc_context3(decoder));
    if (s->codec && avcodec_parameters_to_context(s->codec.get(), stream->codecpar) >= 0) {
      s->codec->pkt_timebase = stream->time_base;
      // A decoder that fails to open is dropped, so the check below handles it like a missing one.
      if (avcodec_open2(s->codec.get(), decoder, nullptr) < 0) s->codec.reset();
    } else {
      s->codec.reset();
    }
  }
  if (!s->codec || s->codec->sample_rate <= 0 || s->codec->ch_layout.nb_channels <= 0 ||
      s->codec->ch_layout.nb_channels > 32) {
    *failure = Failure::NoDecoder;
    Debug(path, "has its sound in a codec that nothing here decodes");
    return nullptr;
  }
  track.rate = s->codec->sample_rate;
  track.channels = s->codec->ch_layout.nb_channels;
  // Only a native layout stores its channels as a mask; other orders leave the track's mask as it
  // was. The lowest 18 bits are kept.
  if (s->codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
    track.channelMask = static_cast<uint32_t>(s->codec->ch_layout.u.mask & 0x3FFFF);
  }
  // Planar formats are mapped to their packed counterparts, since Convert interleaves them anyway.
  switch (av_get_packed_sample_fmt(s->codec->sample_fmt)) {
    case AV_SAMPLE_FMT_U8: track.bits = 8; break;
    case AV_SAMPLE_FMT_S16: track.bits = 16; break;
    // Decoders deliver 24-bit sound in 32-bit samples, and the raw sample size tells the two
    // apart.
    case AV_SAMPLE_FMT_S32: track.bits = s->codec->bits_per_raw_sample == 24 ? 24 : 32; break;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
      track.bits = 32;
      track.isFloat = true;
      break;
    default:
      *failure = Failure::NoDecoder;
      Debug(path, "decodes to samples of a kind nothing here takes");
      return nullptr;
  }
  track.sound = true;
  // Worked out from the duration, so it can differ from what the decoder yields; Read does not
  // stop at this count.
  track.frames = std::llround(Seconds(stream, format) * track.rate);
  s->blockAlign = track.channels * track.bits / 8;
  s->frame.reset(av_frame_alloc());
  s->packet.reset(av_packet_alloc());
  if (!s->frame || !s->packet) return nullptr;
  *failure = Failure::None;
  return std::unique_ptr<AudioTrackReader>(new AudioTrackReader(std::move(s)));
}

const AudioTrackReader::Track& AudioTrackReader::track() const { return s_->track; }

int AudioTrackReader::BlockAlign() const { return s_->blockAlign; }

// Returns the bytes written, which fall short of the rounded request only when the sound ends or
// is interrupted. Zero also results from a request smaller than one block.
size_t AudioTrackReader::Read(uint8_t* out, size_t bytes) {
  const size_t align = static_cast<size_t>(s_->blockAlign);
  // Only whole blocks are given: a request for 10 bytes with 4-byte blocks becomes 8.
  bytes -= bytes % align;
  if (!s_->track.sound) {
    const size_t frames = std::min<size_t>(bytes / align, static_cast<size_t>(std::max<int64_t>(s_->silenceLeft, 0)));
    std::memset(out, 0, frames * align);
    s_->silenceLeft -= static_cast<int64_t>(frames);
    return frames * align;
  }
  size_t done = 0;
  while (done < bytes && !s_->ended) {
    // The next frame is decoded only once the pending bytes are used up. After the first failure
    // the ended flag stays set, so later calls return zero without touching the decoder.
    if (s_->pendingUsed == s_->pending.size() && !s_->NextFrame()) {
      s_->ended = true;
      break;
    }
    // A frame may be larger or smaller than the request: with 4096 bytes wanted and 1000 pending,
    // 1000 are copied and the loop goes on for the other 3096.
    const size_t taken = std::min(bytes - done, s_->pending.size() - s_->pendingUsed);
    std::memcpy(out + done, s_->pending.data() + s_->pendingUsed, taken);
    s_->pendingUsed += taken;
    done += taken;
  }
  return done;
}

}  // namespace vs::media
