/*
 * Decodes the one audio stream of an ASF file through FFmpeg into interleaved PCM. Open finds the
 * stream, opens its codec and lists the output formats, with the native one first and chosen. Read
 * copies from a pending buffer that Fill refills by pulling packets through the codec, with Take
 * converting each decoded frame to the chosen format. SelectFormat and Seek both discard what is
 * pending, since it belongs to the old format or position. The shared State carries the
 * end-of-stream flags and the count of frames to drop after a seek.
 */
#include "media/wmformat/wm_audio_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "media/ffmpeg.h"

namespace vs::media {

struct WmAudioDecoder::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  // Empty when the file has no audio stream; Chosen() and FrameBytes() must not be called then.
  std::vector<WmOutputFormat> formats;
  size_t chosen = 0;
  std::vector<BYTE> pending;  // converted bytes not yet read
  // Offset of the first unread byte in `pending`. Reading moves it forward without shifting the
  // bytes behind it.
  size_t pendingStart = 0;
  int64_t skipFrames = 0;     // frames still to drop after a seek
  bool drained = false;
  bool ended = false;
  WORD tag = 0;

  // The FFmpeg free functions accept null members, so Open can return early at any stage and leave
  // the clean-up to this destructor.
  ~State() {
    swr_free(&resampler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (format) avformat_close_input(&format);
  }
  const WmOutputFormat& Chosen() const { return formats[chosen]; }
  // Bytes of one sample across the channels: 6 channels of 24 bits make 6 * 3 = 18.
  DWORD FrameBytes() const { return static_cast<DWORD>(Chosen().channels) * (Chosen().bits / 8); }

  bool Configure() {
    swr_free(&resampler);
    const WmOutputFormat& f = Chosen();
    AVChannelLayout out{};
    // With the channel count unchanged the codec's own layout is kept, so channels are not
    // remixed. A different count, as for the stereo choice, takes FFmpeg's default layout and
    // makes the resampler mix down.
    if (f.channels == codec->ch_layout.nb_channels) {
      av_channel_layout_copy(&out, &codec->ch_layout);
    } else {
      av_channel_layout_default(&out, f.channels);
    }
    // FFmpeg has no packed 24-bit sample format, so 24-bit output is made as 32-bit and cut down
    // in Take. Both places must choose the same target.
    const AVSampleFormat target = f.bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    const int made = swr_alloc_set_opts2(&resampler, &out, target, codec->sample_rate, &codec->ch_layout,
                                         codec->sample_fmt, codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    return made >= 0 && swr_init(resampler) >= 0;
  }

  // Converts the decoded frame into `pending`, dropping the frames a seek still skips.
  void Take() {
    const WmOutputFormat& f = Chosen();
    const int frames = frame->nb_samples;
    if (frames <= 0) return;
    const AVSampleFormat target = f.bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    const int sampleBytes = av_get_bytes_per_sample(target);
    // Input and output rates are equal, so room for as many frames as came in is enough.
    std::vector<BYTE> converted(static_cast<size_t>(frames) * f.channels * sampleBytes);
    uint8_t* outPlanes[1] = {converted.data()};
    const int done = swr_convert(resampler, outPlanes, frames, const_cast<const uint8_t**>(frame->extended_data), frames);
    if (done <= 0) return;
    int64_t first = 0;
    if (skipFrames > 0) {
      // A skip can span several decoded frames: with 3000 to drop and 2048 converted, this one
      // goes entirely and 952 remain for the next.
      first = std::min<int64_t>(skipFrames, done);
      skipFrames -= first;
    }
    // Once read to its end the buffer starts over, so it does not grow with the length of the
    // stream.
    if (pendingStart > 0 && pendingStart == pending.size()) {
      pending.clear();
      pendingStart = 0;
    }
    const size_t samples = static_cast<size_t>(done - first) * f.channels;
    const BYTE* from = converted.data() + static_cast<size_t>(first) * f.channels * sampleBytes;
    if (f.bits == 16) {
      pending.insert(pending.end(), from, from + samples * 2);
      return;
    }
    // 24 bits: the top three bytes of each 32-bit sample.
    const size_t at = pending.size();
    pending.resize(at + samples * 3);
    // Samples are little-endian here, so skipping byte 0 drops the least significant one.
    for (size_t i = 0; i < samples; ++i) std::memcpy(&pending[at + i * 3], from + i * 4 + 1, 3);
  }

  // Decodes until something is pending or the stream ends.
  void Fill() {
    // Take may add nothing, for instance while a seek's frames are being dropped, so the loop
    // tests the buffer again after each frame.
    while (pendingStart >= pending.size() && !ended) {
      const int got = avcodec_receive_frame(codec, frame);
      if (got == 0) {
        Take();
        av_frame_unref(frame);
        continue;
      }
      if (got == AVERROR_EOF || drained) {
        ended = true;
        break;
      }
      // Only EAGAIN means the codec wants more input. Another error ends the stream.
      if (got != AVERROR(EAGAIN)) {
        ended = true;
        break;
      }
      for (;;) {
        const int read = av_read_frame(format, packet);
        if (read < 0) {
          // The null packet tells the codec that no more input comes. It then hands out the frames
          // it still holds, and the loop above ends on AVERROR_EOF.
          avcodec_send_packet(codec, nullptr);
          drained = true;
          break;
        }
        if (packet->stream_index != stream) {
          av_packet_unref(packet);
          continue;
        }
        const int sent = avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        // A damaged packet is passed over; the stream goes on with the next.
        if (sent < 0 && sent != AVERROR(EAGAIN)) continue;
        break;
      }
    }
  }
};

WmAudioDecoder::WmAudioDecoder(std::unique_ptr<State> state) : s_(std::move(state)) {}
WmAudioDecoder::~WmAudioDecoder() = default;

HRESULT WmAudioDecoder::Open(const std::string& path, std::unique_ptr<WmAudioDecoder>* out) {
  out->reset();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return NS_E_FILE_NOT_FOUND;
  if (!S_ISREG(info.st_mode)) return NS_E_FILE_OPEN_FAILED;
  vs::media::av::QuietLog();
  auto s = std::make_unique<State>();
  const AVInputFormat* asf = av_find_input_format("asf");
  if (avformat_open_input(&s->format, path.c_str(), asf, nullptr) < 0) {
    // avformat_open_input frees the context itself when it fails.
    s->format = nullptr;
    return NS_E_INVALID_DATA;
  }
  if (avformat_find_stream_info(s->format, nullptr) < 0) return NS_E_INVALID_DATA;
  int outputs = 0;
  for (unsigned i = 0; i < s->format->nb_streams; ++i) {
    const AVMediaType type = s->format->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) ++outputs;
    if (type == AVMEDIA_TYPE_AUDIO && s->stream < 0) s->stream = static_cast<int>(i);
  }
  // Audio and video streams are counted together, so a file with one of each is refused.
  if (outputs > 1) return NS_E_TOO_MANY_OUTPUTS;
  // A file without audio still opens, with no formats: Read then gives 0, and Seek and
  // SelectFormat give false.
  if (s->stream < 0) {
    *out = std::unique_ptr<WmAudioDecoder>(new WmAudioDecoder(std::move(s)));
    return S_OK;
  }
  const AVCodecParameters* parameters = s->format->streams[s->stream]->codecpar;
  s->tag = static_cast<WORD>(parameters->codec_tag);
  const AVCodec* decoder = parameters->codec_id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(parameters->codec_id);
  if (!decoder) return NS_E_NO_CODEC;
  s->codec = avcodec_alloc_context3(decoder);
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->codec || !s->packet || !s->frame) return E_OUTOFMEMORY;
  if (avcodec_parameters_to_context(s->codec, parameters) < 0 || avcodec_open2(s->codec, decoder, nullptr) < 0) {
    return NS_E_NO_CODEC;
  }
  const int channels = s->codec->ch_layout.nb_channels;
  if (s->codec->sample_rate <= 0 || channels <= 0 || channels > 32) return NS_E_INVALID_DATA;
  // Must come before the mask is taken and the resampler set up, as both use the layout.
  if (s->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&s->codec->ch_layout, channels);
  const int deep = std::max(parameters->bits_per_raw_sample, parameters->bits_per_coded_sample);
  WmOutputFormat native;
  native.rate = static_cast<DWORD>(s->codec->sample_rate);
  // A depth above 16, such as 20, is offered as 24 bits; 16 or less, or an unstated depth, as 16.
  native.bits = deep > 16 ? 24 : 16;
  native.channels = static_cast<WORD>(channels);
  native.extensible = channels > 2 || native.bits > 16;
  native.mask = s->codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
                    ? static_cast<DWORD>(s->codec->ch_layout.u.mask)
                    : 0;
  // Index 0 is what `chosen` starts at, so the native format must go in first. A 6-channel 24-bit
  // stream ends up with three: 6 channels at 24 bits, 6 at 16 and stereo at 16.
  s->formats.push_back(native);
  if (native.bits > 16) {
    WmOutputFormat shallow = native;
    shallow.bits = 16;
    shallow.extensible = channels > 2;
    s->formats.push_back(shallow);
  }
  if (channels > 2) {
    WmOutputFormat stereo;
    stereo.rate = native.rate;
    stereo.bits = 16;
    stereo.channels = 2;
    // Front left (1) and front right (2).
    stereo.mask = 3;
    s->formats.push_back(stereo);
  }
  if (!s->Configure()) return NS_E_INVALID_DATA;
  *out = std::unique_ptr<WmAudioDecoder>(new WmAudioDecoder(std::move(s)));
  return S_OK;
}

const std::vector<WmOutputFormat>& WmAudioDecoder::Formats() const { return s_->formats; }

WORD WmAudioDecoder::CodecTag() const { return s_->tag; }

bool WmAudioDecoder::SelectFormat(size_t index) {
  if (index >= s_->formats.size()) return false;
  if (index == s_->chosen) return true;
  s_->chosen = index;
  // Converted bytes not yet read are lost here, so the output resumes with the next decoded frame.
  s_->pending.clear();
  s_->pendingStart = 0;
  return s_->Configure();
}

size_t WmAudioDecoder::Read(BYTE* out, size_t capacity) {
  if (s_->formats.empty() || !s_->resampler) return 0;
  const size_t frameBytes = s_->FrameBytes();
  // Only whole frames are handed out: with 18-byte frames a capacity of 1000 becomes 990, and one
  // below 18 reads nothing.
  capacity -= capacity % frameBytes;
  size_t written = 0;
  while (written < capacity) {
    s_->Fill();
    const size_t available = s_->pending.size() - s_->pendingStart;
    if (available == 0) break;
    const size_t take = std::min(available, capacity - written);
    std::memcpy(out + written, s_->pending.data() + s_->pendingStart, take);
    s_->pendingStart += take;
    written += take;
  }
  return written;
}

bool WmAudioDecoder::Seek(int64_t ms) {
  if (s_->formats.empty()) return false;
  AVStream* stream = s_->format->streams[s_->stream];
  const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  // The stream's clock need not begin at 0. In a millisecond time base with a start of 3000, a
  // request for 5000 ms aims at 8000.
  const int64_t target = av_rescale_q(std::max<int64_t>(ms, 0), AVRational{1, 1000}, stream->time_base) + start;
  s_->pending.clear();
  s_->pendingStart = 0;
  s_->drained = s_->ended = false;
  s_->skipFrames = 0;
  if (av_seek_frame(s_->format, s_->stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
    // Past the last index point: the stream is at its end.
    if (ms > 0) {
      // The seek counts as done, and the next Read returns 0.
      s_->ended = true;
      return true;
    }
    if (av_seek_frame(s_->format, s_->stream, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) return false;
  }
  // Without the flush the codec would still give out frames from the old position, or stay at its
  // end after a drain.
  avcodec_flush_buffers(s_->codec);
  swr_init(s_->resampler);
  // The first packet read after the seek tells where decoding resumes; the frames before the
  // target are dropped.
  for (;;) {
    if (av_read_frame(s_->format, s_->packet) < 0) {
      s_->ended = true;
      return true;
    }
    if (s_->packet->stream_index != s_->stream) {
      av_packet_unref(s_->packet);
      continue;
    }
    const int64_t pts = s_->packet->pts != AV_NOPTS_VALUE ? s_->packet->pts : s_->packet->dts;
    if (pts != AV_NOPTS_VALUE) {
      const int64_t aheadMs = av_rescale_q(target - pts, stream->time_base, AVRational{1, 1000});
      // A packet at 4800 ms for a target of 5000 ms at 44100 Hz gives 200 * 44100 / 1000 = 8820
      // frames to drop. One that starts after the target drops none.
      s_->skipFrames = std::max<int64_t>(0, aheadMs * s_->codec->sample_rate / 1000);
    }
    // This packet is already taken from the file, so it must go to the codec here or its sound
    // would be missing.
    avcodec_send_packet(s_->codec, s_->packet);
    av_packet_unref(s_->packet);
    return true;
  }
}

}  // namespace vs::media
