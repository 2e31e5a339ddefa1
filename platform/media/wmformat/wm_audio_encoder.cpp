/*
 * Turns interleaved 16-bit samples into a Windows Media Audio file through FFmpeg. Create opens
 * the encoder, then the file, and writes the container's header. Write converts the samples to
 * planar float and queues them in a fifo; whole codec frames go from there through Encode, and
 * Drain moves the finished packets into the file. Finish pads the last frame, flushes the encoder,
 * writes the trailer, closes the file and then adds the language.
 */
#include "media/wmformat/wm_audio_encoder.h"

#include "media/wmformat/asf_header.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernel/errors.h"

#include "media/ffmpeg.h"

namespace vs::media {

namespace {

// A failure of the library as a result: a system error (a full disk) as the system's, else E_FAIL.
HRESULT ResultOf(int error) {
  if (error >= 0) return S_OK;
  // System errors are small negated errno values, so -28 (disk full) is mapped as errno 28; the
  // library's own codes lie far below -4096 and end as E_FAIL.
  if (error > -4096) return HRESULT_FROM_WIN32(vs::kernel::ErrorFromErrno(-error));
  return E_FAIL;
}

}  // namespace

struct WmAudioEncoder::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // Samples handed to the encoder so far, which is also the time of the next frame in the codec's
  // 1/rate time base.
  int64_t pts = 0;
  bool headerWritten = false;
  bool finished = false;
  std::string path;
  std::string language;

  ~State() {
    // Without Finish the file still gets its trailer, but samples waiting in the fifo are not
    // encoded. The trailer needs the open file, so it comes before the close and the frees.
    if (format && headerWritten && !finished) av_write_trailer(format);
    if (format && format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    avcodec_free_context(&codec);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }

  HRESULT Drain() {
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants more input, EOF that it is fully flushed; both are normal
      // ends.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return S_OK;
      if (got < 0) return E_FAIL;
      // avformat_write_header may have replaced the stream's time base, so the stamps are
      // converted from the codec's.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av_interleaved_write_frame(format, packet);
      av_packet_unref(packet);
      if (written < 0) return ResultOf(written);
    }
  }

  HRESULT Encode(int frames) {
    // The encoder may still hold the previous buffer, so every call allocates a new one; the unref
    // also resets the fields set below.
    av_frame_unref(frame);
    frame->nb_samples = frames;
    frame->format = codec->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
    frame->sample_rate = codec->sample_rate;
    if (av_frame_get_buffer(frame, 0) < 0) return E_OUTOFMEMORY;
    if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), frames) != frames) return E_FAIL;
    frame->pts = pts;
    pts += frames;
    return avcodec_send_frame(codec, frame) >= 0 ? Drain() : E_FAIL;
  }
};

WmAudioEncoder::WmAudioEncoder(std::unique_ptr<State> state) : s_(std::move(state)) {}
WmAudioEncoder::~WmAudioEncoder() = default;

HRESULT WmAudioEncoder::Create(const std::string& path, DWORD rate, WORD channels, DWORD bitrate,
                               const std::string& language, std::unique_ptr<WmAudioEncoder>* out) {
  out->reset();
  vs::media::av::QuietLog();
  auto s = std::make_unique<State>();
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  if (!encoder || channels < 1 || channels > 2) return E_FAIL;
  s->codec = avcodec_alloc_context3(encoder);
  s->frame = av_frame_alloc();
  s->packet = av_packet_alloc();
  if (!s->codec || !s->frame || !s->packet) return E_OUTOFMEMORY;
  s->codec->sample_rate = static_cast<int>(rate);
  av_channel_layout_default(&s->codec->ch_layout, channels);
  s->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s->codec->bit_rate = bitrate;
  s->codec->time_base = AVRational{1, static_cast<int>(rate)};
  if (avformat_alloc_output_context2(&s->format, nullptr, "asf", path.c_str()) < 0 || !s->format) return E_FAIL;
  if (s->format->oformat->flags & AVFMT_GLOBALHEADER) s->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The encoder accepts or refuses before the file is touched.
  if (avcodec_open2(s->codec, encoder, nullptr) < 0) return E_FAIL;
  s->stream = avformat_new_stream(s->format, nullptr);
  // Copied after avcodec_open2, which fills in the block size and the codec data.
  if (!s->stream || avcodec_parameters_from_context(s->stream->codecpar, s->codec) < 0) return E_FAIL;
  s->stream->time_base = s->codec->time_base;
  if (!language.empty()) av_dict_set(&s->stream->metadata, "language", language.c_str(), 0);
  s->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, s->codec->frame_size * 2);
  if (!s->fifo) return E_OUTOFMEMORY;
  if (avio_open(&s->format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return static_cast<HRESULT>(0xC00D001Du);
  s->path = path;
  s->language = language;
  if (const int written = avformat_write_header(s->format, nullptr); written < 0) {
    // headerWritten is still false and avio_closep clears pb, so State's destructor neither writes
    // a trailer nor closes again.
    avio_closep(&s->format->pb);
    std::remove(path.c_str());
    return ResultOf(written);
  }
  s->headerWritten = true;
  *out = std::unique_ptr<WmAudioEncoder>(new WmAudioEncoder(std::move(s)));
  return S_OK;
}

HRESULT WmAudioEncoder::Write(const int16_t* samples, size_t frames) {
  if (s_->finished) return E_FAIL;
  const int channels = s_->codec->ch_layout.nb_channels;
  std::vector<float> planes(frames * static_cast<size_t>(channels));
  for (size_t f = 0; f < frames; ++f) {
    // Channel after channel: with 3 stereo frames, the right sample of frame 1 moves from
    // samples[3] to planes[4]. The factor maps -32768 to -1.0.
    for (int c = 0; c < channels; ++c) planes[static_cast<size_t>(c) * frames + f] = samples[f * channels + c] * (1.0f / 32768.0f);
  }
  void* data[2] = {planes.data(), channels > 1 ? planes.data() + frames : nullptr};
  if (av_audio_fifo_write(s_->fifo, data, static_cast<int>(frames)) != static_cast<int>(frames)) return E_FAIL;
  const int size = s_->codec->frame_size;
  while (av_audio_fifo_size(s_->fifo) >= size) {
    if (const HRESULT result = s_->Encode(size); FAILED(result)) return result;
  }
  return S_OK;
}

HRESULT WmAudioEncoder::Finish() {
  // A later call does nothing and returns S_OK, so only the first one reports the outcome.
  if (s_->finished) return S_OK;
  // The first failure is the result.
  HRESULT result = S_OK;
  auto keep = [&](HRESULT step) {
    if (SUCCEEDED(result) && FAILED(step)) result = step;
  };
  // The last part frame, padded with silence: the encoder takes whole frames only.
  if (const int left = av_audio_fifo_size(s_->fifo); left > 0) {
    // With a frame size of 2048 and 500 frames left, 1548 silent ones are added.
    const int size = s_->codec->frame_size;
    const int channels = s_->codec->ch_layout.nb_channels;
    std::vector<float> silence(static_cast<size_t>(size - left) * channels, 0.0f);
    void* data[2] = {silence.data(), channels > 1 ? silence.data() + (size - left) : nullptr};
    keep(av_audio_fifo_write(s_->fifo, data, size - left) == size - left ? s_->Encode(size) : E_FAIL);
  }
  // The null frame starts the flush, after which Drain runs until EOF. An earlier failure skips
  // this, but the trailer and the close still follow.
  if (SUCCEEDED(result)) keep(avcodec_send_frame(s_->codec, nullptr) >= 0 ? s_->Drain() : E_FAIL);
  keep(ResultOf(av_write_trailer(s_->format)));
  s_->finished = true;
  // Closing writes out buffered data, so it can fail too. It must precede AddAsfLanguage, which
  // works on the file by its path.
  keep(ResultOf(avio_closep(&s_->format->pb)));
  // The muxer writes no language list; the stream's language goes into the header afterwards.
  if (SUCCEEDED(result) && !s_->language.empty() && !AddAsfLanguage(s_->path, s_->language)) result = E_FAIL;
  return result;
}

}  // namespace vs::media
