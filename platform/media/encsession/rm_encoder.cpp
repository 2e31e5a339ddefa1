/*
 * Turns pushed bitmaps and 16-bit PCM into one interleaved RealMedia file. Start opens the file
 * and the encoders, Video and Audio then take one buffer a call, and the stream that ends last
 * runs Finish. In a two-pass job the first Finish takes the video statistics, opens pass 2 and
 * returns kPassDone, after which the caller sends the whole input again. Everything works on one
 * State, and a failure marks it done so that later calls fail too.
 */
#include "rm_encoder.h"

#include <cmath>
#include <cstring>

#include "media/rgb_video_encoder.h"

#include "media/ffmpeg.h"

namespace vs::encsession {
namespace {

// AC-3's bit rates in kbit/s.
constexpr int kAc3Rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// The largest AC-3 rate not above `bits`, and never below AC-3's least.
long Ac3Rate(long bits) {
  // Starting from the least rate gives it to any request below 32000; 100000 bit/s gets 96000, as
  // 112000 is above it.
  long chosen = kAc3Rates[0];
  for (int kbps : kAc3Rates) {
    if (kbps * 1000L <= bits) chosen = kbps;
  }
  return chosen * 1000L;
}

}  // namespace

struct RmEncoder::State {
  // Each test covers a Start that failed part way. The file is closed here because
  // avformat_free_context leaves pb open.
  ~State() {
    if (audio) avcodec_free_context(&audio);
    if (resampler) swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    if (frame) av_frame_free(&frame);
    if (packet) av_packet_free(&packet);
    if (output) {
      if (output->pb) avio_closep(&output->pb);
      avformat_free_context(output);
    }
  }

  RmSettings settings;
  int pass = 0;  // 0: the only pass; 1 and 2 of two
  bool done = false;
  AVFormatContext* output = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  std::unique_ptr<media::RgbVideoEncoder> video;
  AVRational videoBase{1, 25};
  // Serves as the pts of the next frame, in units of videoBase.
  int64_t frames = 0;
  std::string stats;
  AVCodecContext* audio = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int64_t audioPts = 0;
  bool audioEnded = false;
  bool videoEnded = false;
};

namespace {

// Writes a video packet into the file; the first of two passes writes nothing.
bool WriteVideo(RmEncoder::State& s, const media::EncodedPacket& p) {
  // The streams and the header do not exist until pass 2 is opened; true lets the encoder carry
  // on.
  if (s.pass == 1) return true;
  if (av_new_packet(s.packet, static_cast<int>(p.size)) < 0) return false;
  std::memcpy(s.packet->data, p.data, p.size);
  s.packet->pts = p.pts;
  s.packet->dts = p.dts;
  if (p.key) s.packet->flags |= AV_PKT_FLAG_KEY;
  // The encoder counts in videoBase, while the muxer may have changed the stream's time base when
  // the header was written.
  av_packet_rescale_ts(s.packet, s.videoBase, s.videoStream->time_base);
  s.packet->stream_index = s.videoStream->index;
  // The call takes over the packet's data and leaves the packet blank, so the same one serves
  // again.
  return av_interleaved_write_frame(s.output, s.packet) >= 0;
}

}  // namespace

RmEncoder::RmEncoder() = default;
RmEncoder::~RmEncoder() = default;

// Rounds down, but never below 4: 242 becomes 240, and 3 becomes 4.
int RmEncoder::CodedSide(int side) { return side < 4 ? 4 : side / 4 * 4; }

RmEncoder::Step RmEncoder::Fail(const std::string& why) {
  // The first reason stays, so calls made after a failure do not replace it.
  if (error_.empty()) error_ = why;
  if (s_) s_->done = true;
  return Step::kFailed;
}

bool RmEncoder::Start(const RmSettings& settings, std::string* error) {
  s_ = std::make_unique<State>();
  s_->settings = settings;
  // Two passes only serve the video, so a job with audio alone runs as pass 0 whatever was asked.
  s_->pass = settings.twoPass && settings.video ? 1 : 0;
  const RmSettings& r = s_->settings;
  auto fail = [&](const std::string& why) {
    error_ = why;
    if (error) *error = why;
    // Dropping the State closes what was opened so far, and a null s_ makes Video and Audio fail.
    s_.reset();
    return false;
  };
  if (!r.audio && !r.video) return fail("no stream");
  if (r.path.empty()) return fail("no output file");
  // A negative height is let through, as its absolute value is used for sizes; the negated
  // comparison also refuses a NaN rate.
  if (r.video && (r.width <= 0 || r.height == 0 || !(r.frameRate > 0))) return fail("no video format");
  if (r.audio && (r.sampleRate <= 0 || r.channels < 1 || r.channels > 2)) return fail("no audio format");
  if (avformat_alloc_output_context2(&s_->output, nullptr, "rm", r.path.c_str()) < 0 || !s_->output) {
    return fail("no RealMedia writer");
  }
  if (avio_open(&s_->output->pb, r.path.c_str(), AVIO_FLAG_WRITE) < 0) return fail("the file cannot be written: " + r.path);
  for (const auto& [key, value] : r.metadata) av_dict_set(&s_->output->metadata, key.c_str(), value.c_str(), 0);
  s_->packet = av_packet_alloc();
  if (!s_->packet || !OpenPass(s_->pass)) return fail(error_.empty() ? "the encoders cannot be opened" : error_);
  return true;
}

// Called by Start, and by Finish for pass 2. Pass 1 stops after the video encoder; the others go
// on to the audio chain, the streams and the header.
bool RmEncoder::OpenPass(int pass) {
  State& s = *s_;
  const RmSettings& r = s.settings;
  s.frames = 0;
  s.audioPts = 0;
  // A stream the job lacks counts as ended at once, so the other's end alone leads to Finish.
  s.audioEnded = !r.audio;
  s.videoEnded = !r.video;
  if (r.video) {
    media::RgbVideoEncoderSettings v;
    v.codec = "rv20";
    v.width = r.width;
    v.height = r.height;
    v.outWidth = CodedSide(r.outWidth > 0 ? r.outWidth : r.width);
    v.outHeight = CodedSide(r.outHeight > 0 ? r.outHeight : std::abs(r.height));
    v.pixelFormat = "yuv420p";
    // A rate of 25 gives 1/25, one unit a frame, so the frame number can be the pts.
    s.videoBase = av_d2q(1.0 / r.frameRate, 65535);
    v.timeBaseNum = s.videoBase.num;
    v.timeBaseDen = s.videoBase.den;
    v.bitRate = r.videoBitRate;
    v.gopSize = static_cast<int>(std::lround(r.frameRate * 10));  // a key frame at least every 10 s
    v.threads = 1;
    v.pass = pass;
    // Empty until Finish has stored the first pass's statistics for the second.
    v.stats = s.stats;
    s.video = media::RgbVideoEncoder::Open(v);
    if (!s.video) {
      error_ = "the video encoder refuses the format";
      return false;
    }
  }
  if (pass == 1) return true;  // the first of two passes writes nothing

  if (r.audio) {
    const AVCodec* codec = avcodec_find_encoder_by_name("ac3");
    s.audio = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!s.audio) {
      error_ = "no AC-3 encoder";
      return false;
    }
    // Input at another rate, such as 22050, is resampled to 44100.
    const int rate = r.sampleRate == 32000 || r.sampleRate == 44100 || r.sampleRate == 48000 ? r.sampleRate : 44100;
    s.audio->sample_rate = rate;
    s.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&s.audio->ch_layout, r.channels);
    s.audio->bit_rate = Ac3Rate(r.audioBitRate);
    s.audio->time_base = AVRational{1, rate};
    if (avcodec_open2(s.audio, codec, nullptr) < 0) {
      error_ = "the AC-3 encoder refuses the format";
      return false;
    }
    AVChannelLayout in;
    av_channel_layout_default(&in, r.channels);
    if (swr_alloc_set_opts2(&s.resampler, &s.audio->ch_layout, AV_SAMPLE_FMT_FLTP, rate, &in, AV_SAMPLE_FMT_S16,
                            r.sampleRate, 0, nullptr) < 0 ||
        swr_init(s.resampler) < 0) {
      error_ = "no resampler";
      return false;
    }
    // Only a starting size: av_audio_fifo_write enlarges the fifo when it must.
    s.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, r.channels, s.audio->frame_size * 2);
    s.frame = av_frame_alloc();
    if (!s.fifo || !s.frame) {
      error_ = "out of memory";
      return false;
    }
  }
  // The streams take their parameters from the opened encoders, and all must be added before the
  // header is written.
  if (r.video) {
    s.videoStream = avformat_new_stream(s.output, nullptr);
    if (!s.videoStream || avcodec_parameters_from_context(s.videoStream->codecpar, s.video->Context()) < 0) {
      error_ = "no video stream";
      return false;
    }
    s.videoStream->time_base = s.videoBase;
  }
  if (r.audio) {
    s.audioStream = avformat_new_stream(s.output, nullptr);
    if (!s.audioStream || avcodec_parameters_from_context(s.audioStream->codecpar, s.audio) < 0) {
      error_ = "no audio stream";
      return false;
    }
    s.audioStream->time_base = s.audio->time_base;
  }
  if (avformat_write_header(s.output, nullptr) < 0) {
    error_ = "the file header cannot be written";
    return false;
  }
  return true;
}

RmEncoder::Step RmEncoder::Video(const BYTE* data, size_t size, bool end) {
  if (!s_ || s_->done) return Fail("the job has ended");
  State& s = *s_;
  if (!s.settings.video || s.videoEnded) return Fail("video after its end");
  if (end) {
    s.videoEnded = true;
    return s.audioEnded ? Finish() : Step::kGoing;
  }
  // Encode is not told the size, so a short buffer has to be refused here; surplus bytes are
  // accepted.
  const size_t frameBytes = media::RgbVideoEncoder::RowBytes(s.settings.width) * size_t(std::abs(s.settings.height));
  if (size < frameBytes) return Fail("a video frame shorter than its format");
  auto write = [&s](const media::EncodedPacket& p) { return WriteVideo(s, p); };
  if (!s.video->Encode(data, s.frames++, false, write)) return Fail("the video cannot be encoded");
  return Step::kGoing;
}

RmEncoder::Step RmEncoder::Audio(const BYTE* data, size_t size, bool end) {
  if (!s_ || s_->done) return Fail("the job has ended");
  State& s = *s_;
  if (!s.settings.audio || s.audioEnded) return Fail("audio after its end");
  if (s.pass == 1) {  // the first pass codes the video only
    if (end) {
      s.audioEnded = true;
      return s.videoEnded ? Finish() : Step::kGoing;
    }
    return Step::kGoing;
  }
  const int channels = s.settings.channels;
  // A stereo sample takes 4 bytes, so 4410 bytes give 1102 samples and the last 2 bytes are
  // dropped.
  const int inSamples = end ? 0 : static_cast<int>(size / (2 * size_t(channels)));
  // An upper bound that also counts samples the resampler holds from earlier calls, so it can be
  // above zero at the end.
  const int room = swr_get_out_samples(s.resampler, inSamples);
  if (room > 0) {
    uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, channels, room, AV_SAMPLE_FMT_FLTP, 0) < 0) {
      return Fail("out of memory");
    }
    const uint8_t* in[1] = {data};
    // At the end, null input makes the resampler give out what it still holds.
    const int got = swr_convert(s.resampler, planes, room, end ? nullptr : in, inSamples);
    const bool stored = got <= 0 || av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(planes), got) == got;
    // The planes share one allocation that starts at planes[0]; the second call frees the pointer
    // array.
    av_freep(&planes[0]);
    av_freep(&planes);
    if (got < 0 || !stored) return Fail("the audio cannot be resampled");
  }
  const int frameSize = s.audio->frame_size;
  // Writes out the packets that are ready; true means the encoder wants more input or has ended.
  auto drain = [&]() {
    for (;;) {
      const int r = avcodec_receive_packet(s.audio, s.packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      av_packet_rescale_ts(s.packet, s.audio->time_base, s.audioStream->time_base);
      s.packet->stream_index = s.audioStream->index;
      if (av_interleaved_write_frame(s.output, s.packet) < 0) return false;
    }
  };
  // With AC-3's 1536-sample frames, 4000 waiting samples give two frames and leave 928 for the
  // next call. At the end those 928 and 608 of silence make a third.
  while (av_audio_fifo_size(s.fifo) >= frameSize || (end && av_audio_fifo_size(s.fifo) > 0)) {
    // The encoder may still refer to the previous buffer, so each round takes a new one instead of
    // writing over it.
    av_frame_unref(s.frame);
    s.frame->nb_samples = frameSize;
    s.frame->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_copy(&s.frame->ch_layout, &s.audio->ch_layout);
    s.frame->sample_rate = s.audio->sample_rate;
    if (av_frame_get_buffer(s.frame, 0) < 0) return Fail("out of memory");
    const int got = av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(s.frame->data), frameSize);
    if (got < frameSize) {  // the last frame is filled with silence
      av_samples_set_silence(s.frame->data, got, frameSize - got, channels, AV_SAMPLE_FMT_FLTP);
    }
    s.frame->pts = s.audioPts;
    s.audioPts += frameSize;
    if (avcodec_send_frame(s.audio, s.frame) < 0 || !drain()) return Fail("the audio cannot be encoded");
  }
  if (end) {
    s.audioEnded = true;
    return s.videoEnded ? Finish() : Step::kGoing;
  }
  return Step::kGoing;
}

// Runs when both streams have ended. Pass 1 exists only with video, so s.video is set in that
// branch.
RmEncoder::Step RmEncoder::Finish() {
  State& s = *s_;
  auto writeVideo = [&s](const media::EncodedPacket& p) { return WriteVideo(s, p); };
  if (s.video && !s.video->Flush(writeVideo)) return Fail("the video cannot be encoded");
  if (s.pass == 1) {
    // Taken after the flush and before the encoder that holds them is destroyed.
    s.stats = s.video->Stats();
    s.video.reset();
    s.pass = 2;
    if (!OpenPass(2)) return Fail(error_);
    return Step::kPassDone;
  }
  if (s.audio) {
    // A null frame says that no more input comes; the packets held back are then received below.
    avcodec_send_frame(s.audio, nullptr);
    for (;;) {
      const int r = avcodec_receive_packet(s.audio, s.packet);
      if (r < 0) break;
      av_packet_rescale_ts(s.packet, s.audio->time_base, s.audioStream->time_base);
      s.packet->stream_index = s.audioStream->index;
      if (av_interleaved_write_frame(s.output, s.packet) < 0) return Fail("the file cannot be written");
    }
  }
  // Closing writes out buffered bytes, so a late write error still fails the job. It also nulls
  // pb, which keeps ~State from closing it twice.
  if (av_write_trailer(s.output) < 0 || avio_closep(&s.output->pb) < 0) return Fail("the file cannot be written");
  s.done = true;
  return Step::kComplete;
}

}  // namespace vs::encsession
