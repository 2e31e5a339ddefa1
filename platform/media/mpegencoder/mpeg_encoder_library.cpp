/*
 * Encodes raw pictures and PCM sound to MPEG-1 or MPEG-2 through libav, into a file or a callback.
 * Callers hold integer handles, which a global map turns into shared Encoder objects, so a call in
 * progress keeps its encoder alive while another thread deletes the handle. Open builds the muxer,
 * the codecs with their converters and then the output, and releases everything if a step fails.
 * Video converts pictures and Audio resamples into a FIFO that is cut into codec frames; both end
 * in Drain, which feeds the one muxer. Close must run to flush the codecs and finish the stream.
 */
#include "media/mpegencoder/mpeg_encoder_library.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/ffmpeg.h"

#include "kernel/errors.h"

namespace {

constexpr int kMaxSide = 4096;
constexpr int32_t kFailed = -1;
constexpr int kIoBufferBytes = 64 * 1024;
constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiBitfields = 3;

constexpr DWORD FourCc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<uint8_t>(a)) | static_cast<DWORD>(static_cast<uint8_t>(b)) << 8 |
         static_cast<DWORD>(static_cast<uint8_t>(c)) << 16 | static_cast<DWORD>(static_cast<uint8_t>(d)) << 24;
}

// How one input frame lies in memory.
struct PictureLayout {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0;
  int height = 0;
  bool planar = false;
  bool swapChroma = false;  // V plane before U
  bool bottomUp = false;
  int stride = 0;           // of the packed rows or the luma plane
  int chromaStride = 0;
  int chromaRows = 0;
  int64_t bytes = 0;
};

// Returns false, with *out untouched, for a size or format that cannot be read. The limit on both
// sides keeps the int arithmetic below far from overflow. The sign of the height matters for RGB
// alone; YUV rows are taken as top-down either way.
bool DescribePicture(const BITMAPINFOHEADER& h, PictureLayout* out) {
  PictureLayout p;
  if (h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight < -kMaxSide || h.biHeight > kMaxSide) {
    return false;
  }
  p.width = h.biWidth;
  p.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const int w = p.width;
  const int64_t rows = p.height;
  // The chroma size rounds up, so a width of 5 with shift 1 has 3 chroma samples a row. A 352x288
  // 4:2:0 frame takes 101376 + 2 * 176 * 144 = 152064 bytes.
  const auto planar = [&](AVPixelFormat f, int shift, bool swap) {
    p.format = f;
    p.planar = true;
    p.swapChroma = swap;
    p.stride = w;
    p.chromaStride = (w + (1 << shift) - 1) >> shift;
    p.chromaRows = static_cast<int>((rows + (1 << shift) - 1) >> shift);
    p.bytes = rows * w + 2 * static_cast<int64_t>(p.chromaStride) * p.chromaRows;
  };
  const auto packed = [&](AVPixelFormat f, int stride) {
    p.format = f;
    p.stride = stride;
    p.bytes = rows * stride;
  };
  // RGB rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, hence a stride of 16. A
  // positive height means that the last row comes first in memory.
  const auto rgb = [&](AVPixelFormat f) {
    packed(f, ((w * h.biBitCount + 31) / 32) * 4);
    p.bottomUp = h.biHeight > 0;
  };
  switch (h.biCompression) {
    case FourCc('I', '4', '2', '0'):
    case FourCc('I', 'Y', 'U', 'V'): planar(AV_PIX_FMT_YUV420P, 1, false); break;
    case FourCc('Y', 'V', '1', '2'): planar(AV_PIX_FMT_YUV420P, 1, true); break;
    case FourCc('Y', 'V', 'U', '9'): planar(AV_PIX_FMT_YUV410P, 2, true); break;
    case FourCc('Y', 'U', 'Y', '2'): packed(AV_PIX_FMT_YUYV422, (w + 1) / 2 * 4); break;
    case FourCc('Y', 'V', 'Y', 'U'): packed(AV_PIX_FMT_YVYU422, (w + 1) / 2 * 4); break;
    case FourCc('U', 'Y', 'V', 'Y'): packed(AV_PIX_FMT_UYVY422, (w + 1) / 2 * 4); break;
    // Four pixels share six bytes and a partial group takes a full one, so a width of 6 has a
    // stride of 12.
    case FourCc('Y', '4', '1', '1'): packed(AV_PIX_FMT_UYYVYY411, (w + 3) / 4 * 6); break;
    case kBiRgb:
      if (h.biBitCount == 24) rgb(AV_PIX_FMT_BGR24);
      else if (h.biBitCount == 32) rgb(AV_PIX_FMT_BGR0);
      else if (h.biBitCount == 16) rgb(AV_PIX_FMT_RGB555LE);
      else return false;
      break;
    case kBiBitfields:
      if (h.biBitCount != 16) return false;
      rgb(AV_PIX_FMT_RGB565LE);
      break;
    default: return false;  // VYUY, cyuv and the rest have no conversion here
  }
  *out = p;
  return true;
}

// Sets the thread's last error for a libav result and returns the library's failure.
int32_t FailAv(int result) {
  // libav returns system errors as small negated errno values, while its own codes, such as
  // AVERROR_EOF, are large negative numbers with no errno behind them and become a general
  // failure.
  if (result < 0 && result > -4096) {
    vs::kernel::SetLastErrorFromErrno(-result);
  } else {
    SetLastError(ERROR_GEN_FAILURE);
  }
  return kFailed;
}

int32_t FailWith(DWORD error) {
  SetLastError(error);
  return kFailed;
}

using vs::media::av::CodecFree;
using vs::media::av::FrameFree;
using vs::media::av::PacketFree;
using vs::media::av::ScaleFree;
using vs::media::av::FifoFree;
using vs::media::av::ResamplerFree;

// The rates are exact fractions, so that time stamps counted in frames do not drift. An unknown
// code leaves *rate as it was.
bool FrameRateOf(int code, AVRational* rate) {
  switch (code) {
    case 1: *rate = {24000, 1001}; return true;
    case 2: *rate = {24, 1}; return true;
    case 3: *rate = {25, 1}; return true;
    case 4: *rate = {30000, 1001}; return true;
    case 5: *rate = {30, 1}; return true;
    default: return false;
  }
}

// One encoding session that can be opened again after Close. The public methods take lock_ and the
// private ones rely on it being held, so a private method must not call a public one. Destroying
// or reopening an encoder without Close drops what the codecs still hold and writes no trailer.
class Encoder {
 public:
  ~Encoder() { Release(); }

  int32_t Open(const EncoderStreamSetup& setup, const EncoderOpenParams& params);
  int32_t Params(EncoderOpenParams* params) {
    std::lock_guard guard(lock_);
    if (!open_) return FailWith(ERROR_INVALID_HANDLE);
    *params = params_;
    return 0;
  }
  int32_t Video(const void* frame, bool repeat, int32_t* status);
  int32_t Audio(const AudioFrameRecord& record, int32_t* status);
  void Close();

 private:
  int32_t OpenVideo(const BITMAPINFOHEADER* header, bool mpeg1);
  int32_t OpenAudio(const WAVEFORMATEX* format);
  int32_t OpenOutput(const EncoderStreamSetup& setup, const char* muxer);
  // Sends `frame` (null: the end) to `codec` and writes every packet out; the packets written.
  int Drain(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, int* written);
  int EncodeAudioFrames(bool final);
  // Packed 4:1:1 into the planes of unpacked_.
  void Unpack411(const uint8_t* packed, const uint8_t* planes[4], int strides[4]);
  // Records a failure: nothing more is written.
  int32_t Failed(int result) {
    // The first error is kept so that later Video and Audio calls report it again, and so that
    // Close skips flushing and the trailer.
    failed_ = true;
    failure_ = result;
    return FailAv(result);
  }
  void Release();
  static int WritePacket(void* opaque, uint8_t* data, int size);

  std::mutex lock_;
  bool open_ = false;
  bool failed_ = false;
  int failure_ = 0;
  EncoderOpenParams params_{};

  AVFormatContext* format_ = nullptr;
  bool ownIo_ = false;  // the format's AVIO context is ours (callback output)
  EncoderWriteCallback write_ = nullptr;
  void* writeContext_ = nullptr;
  std::unique_ptr<AVPacket, PacketFree> packet_;

  std::unique_ptr<AVCodecContext, CodecFree> video_;
  // Borrowed, like audioStream_: both streams belong to format_ and go away with it.
  AVStream* videoStream_ = nullptr;
  PictureLayout layout_;
  // Null when the caller's planes can be encoded as they are. Video chooses its path by this
  // pointer: picture_ goes with a scaler, input_ without one.
  std::unique_ptr<SwsContext, ScaleFree> scaler_;
  std::unique_ptr<AVFrame, FrameFree> picture_;  // the converted frame
  std::unique_ptr<AVFrame, FrameFree> input_;    // the caller's frame, when it needs no conversion
  std::vector<uint8_t> unpacked_;                 // planes of a packed 4:1:1 frame
  AVRational frameRate_{30000, 1001};
  int64_t videoFrames_ = 0;
  // Lifts the limit on how far audio may run ahead, since no more pictures will come to catch up
  // with it.
  bool videoEnded_ = false;

  std::unique_ptr<AVCodecContext, CodecFree> audio_;
  AVStream* audioStream_ = nullptr;
  std::unique_ptr<SwrContext, ResamplerFree> resampler_;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
  std::unique_ptr<AVFrame, FrameFree> audioFrame_;
  std::vector<uint8_t> resampled_;
  int inRate_ = 0;
  int inBlock_ = 0;
  // Counts samples taken at the input rate, for comparison with the video time; audioPts_ counts
  // at the output rate, for the codec.
  int64_t inSamples_ = 0;
  int64_t audioPts_ = 0;
};

int32_t Encoder::Open(const EncoderStreamSetup& setup, const EncoderOpenParams& params) {
  std::lock_guard guard(lock_);
  Release();
  vs::media::av::QuietLog();
  // Has to come before OpenVideo and OpenAudio, which read their settings from params_.
  params_ = params;
  const int type = params.field[EncoderOpenParams::kMpegType];
  if (type < 0 || type > 5) return FailWith(ERROR_INVALID_PARAMETER);
  // Types 1 and 5 select MPEG-1; 0, 2, 3 and 4 select MPEG-2.
  const bool mpeg1 = type == 1 || type == 5;
  const bool withVideo = setup.videoConnected != 0;
  const bool withAudio = setup.audioConnected != 0;
  if (!withVideo && !withAudio) return FailWith(ERROR_INVALID_PARAMETER);
  packet_.reset(av_packet_alloc());
  if (!packet_) return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  // Two streams need a program stream muxer; a single one is written as a bare elementary stream.
  const char* muxer = withVideo && withAudio ? (mpeg1 ? "mpeg" : "vob")
                      : withVideo            ? (mpeg1 ? "mpeg1video" : "mpeg2video")
                                             : "mp2";
  // The order matters: the codecs read the muxer's flags and add their streams to format_, and the
  // header can be written only once the streams and the output exist.
  int32_t result = OpenOutput(setup, muxer);
  if (result == 0 && withVideo) result = OpenVideo(setup.videoHeader, mpeg1);
  if (result == 0 && withAudio) result = OpenAudio(setup.audioFormat);
  if (result == 0 && !setup.fileName) {
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    // The context takes over the buffer, so it is freed here only if the context could not be
    // made. No seek function is given, which makes the output strictly sequential, and `this` is
    // stored, so the encoder must stay at its address.
    if (buffer) format_->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &Encoder::WritePacket, nullptr);
    if (!format_->pb) {
      av_free(buffer);
      result = FailWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    // Set even after a failed allocation; Release copes with a null context.
    ownIo_ = true;
  } else if (result == 0) {
    const int opened = avio_open(&format_->pb, setup.fileName, AVIO_FLAG_WRITE);
    if (opened < 0) result = FailAv(opened);
  }
  if (result == 0) {
    const int written = avformat_write_header(format_, nullptr);
    if (written < 0) result = FailAv(written);
  }
  if (result != 0) {
    // Saved because the cleanup can overwrite the thread's last error before the caller reads it.
    const DWORD error = GetLastError();
    Release();
    SetLastError(error);
    return result;
  }
  open_ = true;
  return 0;
}

int32_t Encoder::OpenOutput(const EncoderStreamSetup& setup, const char* muxer) {
  const int made = avformat_alloc_output_context2(&format_, nullptr, muxer, setup.fileName);
  if (made < 0 || !format_) return FailAv(made);
  if (!setup.fileName) {
    const bool both = setup.videoConnected && setup.audioConnected;
    // With both streams connected the output is one multiplexed stream for the mux callback;
    // otherwise the connected stream's own callback gets it. None of them is used when a file name
    // is given.
    write_ = both ? setup.muxWrite : setup.videoConnected ? setup.videoWrite : setup.audioWrite;
    writeContext_ = both ? setup.muxContext : setup.videoConnected ? setup.videoContext : setup.audioContext;
    if (!write_) return FailWith(ERROR_INVALID_PARAMETER);
  }
  return 0;
}

int32_t Encoder::OpenVideo(const BITMAPINFOHEADER* header, bool mpeg1) {
  if (!header || !DescribePicture(*header, &layout_)) return FailWith(ERROR_NOT_SUPPORTED);
  const int32_t* f = params_.field;
  if (!FrameRateOf(f[EncoderOpenParams::kFrameRateCode], &frameRate_)) return FailWith(ERROR_INVALID_PARAMETER);
  const int64_t bitRate = f[EncoderOpenParams::kVideoBitRate];
  if (bitRate < 16000 || bitRate > 100000000) return FailWith(ERROR_INVALID_PARAMETER);
  const AVCodec* codec = avcodec_find_encoder(mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) return FailWith(ERROR_NOT_SUPPORTED);
  video_.reset(avcodec_alloc_context3(codec));
  if (!video_) return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  AVCodecContext* c = video_.get();
  c->width = layout_.width;
  c->height = layout_.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->framerate = frameRate_;
  c->time_base = av_inv_q(frameRate_);
  // Zero or a negative length means 12, and longer groups are cut to 300.
  c->gop_size = f[EncoderOpenParams::kGopLength] > 0 ? std::min(f[EncoderOpenParams::kGopLength], 300) : 12;
  // The distance between reference pictures counts one more than the B pictures between them: 3
  // gives two B pictures, 1 gives none.
  c->max_b_frames = std::clamp(f[EncoderOpenParams::kReferenceDistance] - 1, 0, 7);
  c->bit_rate = bitRate;
  // Room for a picture's worth of variation; the standards' buffer for each kind of stream.
  c->rc_buffer_size = mpeg1 ? 327680 : 1835008;
  // Mode 2 lets the rate vary up to a peak that is never below the average. Other modes pin the
  // minimum and the maximum to the same rate.
  if (f[EncoderOpenParams::kRateMode] == 2) {
    c->rc_max_rate = std::max<int64_t>(bitRate, f[EncoderOpenParams::kMaxVideoBitRate]);
  } else {
    c->rc_min_rate = c->rc_max_rate = bitRate;
  }
  // The buffer holds at least a quarter second at the peak rate: 8000000 bit/s raises the MPEG-2
  // value to 2000000, while 6000000 leaves it at 1835008.
  c->rc_buffer_size = static_cast<int>(std::max<int64_t>(c->rc_buffer_size, c->rc_max_rate / 4));
  c->thread_count = 0;
  // Must be set before avcodec_open2, which decides there where the codec headers go.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(c, codec, nullptr);
  if (opened < 0) return FailAv(opened);
  videoStream_ = avformat_new_stream(format_, nullptr);
  if (!videoStream_) return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  // Only a proposal: writing the header may change the stream's time base, which is why Drain
  // rescales each packet.
  videoStream_->time_base = c->time_base;
  videoStream_->avg_frame_rate = frameRate_;
  const int copied = avcodec_parameters_from_context(videoStream_->codecpar, c);
  if (copied < 0) return FailAv(copied);
  // YV12 needs no scaler, because its planes differ from I420 in order alone and Video swaps the
  // pointers.
  if (layout_.format != AV_PIX_FMT_YUV420P || layout_.bottomUp) {
    // The scaler has no reader of packed 4:1:1: its frames are unpacked to planes first.
    const AVPixelFormat from = layout_.format == AV_PIX_FMT_UYYVYY411 ? AV_PIX_FMT_YUV411P : layout_.format;
    if (from != layout_.format) {
      const size_t quads = static_cast<size_t>(layout_.width + 3) / 4;
      // Full-width luma followed by two quarter-width chroma planes: 6 pixels by 4 rows make 2
      // groups a row, so 32 + 2 * 8 = 48 bytes.
      unpacked_.assign(quads * 4 * layout_.height + 2 * quads * layout_.height, 0);
    }
    scaler_.reset(sws_getContext(layout_.width, layout_.height, from, layout_.width, layout_.height,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    picture_.reset(av_frame_alloc());
    if (!scaler_ || !picture_) return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = layout_.width;
    picture_->height = layout_.height;
    const int got = av_frame_get_buffer(picture_.get(), 0);
    if (got < 0) return FailAv(got);
  } else {
    // This frame gets no buffer of its own; Video points it at the caller's memory for each call.
    input_.reset(av_frame_alloc());
    if (!input_) return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    input_->format = AV_PIX_FMT_YUV420P;
    input_->width = layout_.width;
    input_->height = layout_.height;
  }
  videoFrames_ = 0;
  videoEnded_ = false;
  return 0;
}

int32_t Encoder::OpenAudio(const WAVEFORMATEX* in) {
  if (!in) return FailWith(ERROR_INVALID_PARAMETER);
  const int32_t* f = params_.field;
  const int channels = in->nChannels;
  const int bits = in->wBitsPerSample;
  // The block size must agree with the other fields, 4 bytes for 16-bit stereo, because Audio
  // divides by it to count samples.
  if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || in->nSamplesPerSec < 8000 ||
      in->nSamplesPerSec > 48000 || in->nBlockAlign != channels * bits / 8) {
    return FailWith(ERROR_NOT_SUPPORTED);
  }
  const int code = f[EncoderOpenParams::kAudioBitRateCode];
  const int outRate = f[EncoderOpenParams::kAudioRate];
  if (code < 0 || code > 9 || outRate < 8000 || outRate > 48000) return FailWith(ERROR_INVALID_PARAMETER);
  const bool stereo = f[EncoderOpenParams::kTwoChannels] == 1;
  const int outChannels = stereo ? 2 : 1;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
  if (!codec) return FailWith(ERROR_NOT_SUPPORTED);
  audio_.reset(avcodec_alloc_context3(codec));
  if (!audio_) return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  AVCodecContext* c = audio_.get();
  // Interleaved samples keep all channels in one plane, so the resampler, the FIFO and the padding
  // code work with data[0] alone.
  c->sample_fmt = AV_SAMPLE_FMT_S16;
  c->sample_rate = outRate;
  av_channel_layout_default(&c->ch_layout, outChannels);
  // The code is an index into the table and not a rate: 7 means 256 kbit/s in stereo and 128 in
  // mono.
  c->bit_rate = 1000LL * EncoderAudioKbps(code, stereo);
  c->time_base = {1, outRate};
  const int opened = avcodec_open2(c, codec, nullptr);
  if (opened < 0) return FailAv(opened);
  audioStream_ = avformat_new_stream(format_, nullptr);
  if (!audioStream_) return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  audioStream_->time_base = c->time_base;
  const int copied = avcodec_parameters_from_context(audioStream_->codecpar, c);
  if (copied < 0) return FailAv(copied);

  AVChannelLayout inLayout;
  av_channel_layout_default(&inLayout, channels);
  SwrContext* resampler = nullptr;
  int made = swr_alloc_set_opts2(&resampler, &c->ch_layout, AV_SAMPLE_FMT_S16, outRate, &inLayout,
                                 bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16, static_cast<int>(in->nSamplesPerSec),
                                 0, nullptr);
  // Owned before the result is checked, so that a failed swr_init still frees it.
  resampler_.reset(resampler);
  if (made >= 0) made = swr_init(resampler);
  if (made < 0) return FailAv(made);
  // frame_size is known only after avcodec_open2. Four frames is the starting size; the FIFO grows
  // when more is written.
  fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, outChannels, c->frame_size * 4));
  audioFrame_.reset(av_frame_alloc());
  if (!fifo_ || !audioFrame_) return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  audioFrame_->format = AV_SAMPLE_FMT_S16;
  audioFrame_->sample_rate = outRate;
  audioFrame_->nb_samples = c->frame_size;
  av_channel_layout_copy(&audioFrame_->ch_layout, &c->ch_layout);
  const int got = av_frame_get_buffer(audioFrame_.get(), 0);
  if (got < 0) return FailAv(got);
  inRate_ = static_cast<int>(in->nSamplesPerSec);
  inBlock_ = in->nBlockAlign;
  inSamples_ = 0;
  audioPts_ = 0;
  return 0;
}

// Runs while lock_ is held, from Open, Video, Audio or Close, so the callback must not call into
// the same context: the mutex is not recursive and would deadlock. Every block is reported to
// libav as fully written.
int Encoder::WritePacket(void* opaque, uint8_t* data, int size) {
  auto* self = static_cast<Encoder*>(opaque);
  self->write_(data, size, self->writeContext_);
  return size;
}

// Returns 0 or a negative libav error. The packet count is added to *written, which the caller
// must have set to zero. A null frame starts the codec's flush; a codec that has already been
// flushed answers AVERROR_EOF, which is accepted.
int Encoder::Drain(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, int* written) {
  int result = avcodec_send_frame(codec, frame);
  if (result < 0 && !(frame == nullptr && result == AVERROR_EOF)) return result;
  for (;;) {
    result = avcodec_receive_packet(codec, packet_.get());
    // Both are normal ends: the codec wants another frame, or it has given out its last packet.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) return result;
    packet_->stream_index = stream->index;
    av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
    // The muxer takes over the packet's data and leaves packet_ blank, ready for the next round.
    result = av_interleaved_write_frame(format_, packet_.get());
    if (result < 0) return result;
    ++*written;
  }
}

int32_t Encoder::Video(const void* frame, bool repeat, int32_t* status) {
  std::lock_guard guard(lock_);
  if (!open_ || !video_) return FailWith(ERROR_INVALID_HANDLE);
  if (failed_) return FailAv(failure_);
  // A null frame only marks the end of the pictures. The codec is flushed in Close, after the
  // remaining audio.
  if (!frame) {
    videoEnded_ = true;
    if (status) *status = 0;
    return 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(frame);
  const PictureLayout& p = layout_;
  AVFrame* send = input_.get();
  if (!scaler_) {
    // The frame is handed over in place; the codec copies what it keeps.
    const uint8_t* u = bytes + static_cast<int64_t>(p.stride) * p.height;
    const uint8_t* v = u + static_cast<int64_t>(p.chromaStride) * p.chromaRows;
    if (p.swapChroma) std::swap(u, v);
    send->data[0] = const_cast<uint8_t*>(bytes);
    send->data[1] = const_cast<uint8_t*>(u);
    send->data[2] = const_cast<uint8_t*>(v);
    send->linesize[0] = p.stride;
    send->linesize[1] = send->linesize[2] = p.chromaStride;
  } else {
    const uint8_t* planes[4] = {bytes, nullptr, nullptr, nullptr};
    int strides[4] = {p.stride, 0, 0, 0};
    if (p.planar) {
      const uint8_t* u = bytes + static_cast<int64_t>(p.stride) * p.height;
      const uint8_t* v = u + static_cast<int64_t>(p.chromaStride) * p.chromaRows;
      if (p.swapChroma) std::swap(u, v);
      planes[1] = u;
      planes[2] = v;
      strides[1] = strides[2] = p.chromaStride;
    } else if (p.bottomUp) {
      // Bottom-up rows are read from the last one with a negative stride: with 3 rows of 16 bytes
      // it starts at byte 32 and steps back by 16.
      planes[0] = bytes + static_cast<int64_t>(p.stride) * (p.height - 1);
      strides[0] = -p.stride;
    } else if (!unpacked_.empty()) {
      Unpack411(bytes, planes, strides);
    }
    // The codec may still hold the previous picture, for instance while it reorders B pictures.
    // This gives picture_ a fresh buffer in that case, so that a queued picture is not
    // overwritten.
    const int writable = av_frame_make_writable(picture_.get());
    if (writable < 0) return Failed(writable);
    sws_scale(scaler_.get(), planes, strides, 0, p.height, picture_->data, picture_->linesize);
    send = picture_.get();
  }
  int written = 0;
  for (int copy = 0; copy < (repeat ? 2 : 1); ++copy) {
    // A repeated picture goes in twice under consecutive time stamps, so it fills two frame times.
    send->pts = videoFrames_++;
    const int result = Drain(video_.get(), videoStream_, send, &written);
    if (result < 0) {
      if (status) *status = kFailed;
      return Failed(result);
    }
  }
  if (status) *status = written;
  // Not a failure: the codec takes in several pictures before its first packet when it looks ahead
  // for B pictures.
  return written > 0 ? 0 : kEncoderNoOutputYet;
}

// Splits the groups into three planes inside unpacked_ and points the arguments at them. Strides
// cover whole groups, so a width of 6 gives 8 luma and 2 chroma bytes a row. The pointers hold
// until unpacked_ is resized or cleared.
void Encoder::Unpack411(const uint8_t* packed, const uint8_t* planes[4], int strides[4]) {
  // Each group of four pixels is U Y0 Y1 V Y2 Y3.
  const int quads = (layout_.width + 3) / 4;
  uint8_t* y = unpacked_.data();
  uint8_t* u = y + static_cast<size_t>(quads) * 4 * layout_.height;
  uint8_t* v = u + static_cast<size_t>(quads) * layout_.height;
  for (int row = 0; row < layout_.height; ++row) {
    const uint8_t* in = packed + static_cast<size_t>(row) * layout_.stride;
    uint8_t* yRow = y + static_cast<size_t>(row) * quads * 4;
    for (int q = 0; q < quads; ++q, in += 6) {
      u[static_cast<size_t>(row) * quads + q] = in[0];
      yRow[4 * q] = in[1];
      yRow[4 * q + 1] = in[2];
      v[static_cast<size_t>(row) * quads + q] = in[3];
      yRow[4 * q + 2] = in[4];
      yRow[4 * q + 3] = in[5];
    }
  }
  planes[0] = y;
  planes[1] = u;
  planes[2] = v;
  strides[0] = quads * 4;
  strides[1] = strides[2] = quads;
}

// Cuts the FIFO into codec frames and returns the packets written or a negative libav error. With
// 2500 samples queued and frames of 1152, two are sent and 196 samples wait for the next call;
// `final` sends them too, in a padded third frame.
int Encoder::EncodeAudioFrames(bool final) {
  AVCodecContext* c = audio_.get();
  int written = 0;
  while (av_audio_fifo_size(fifo_.get()) >= c->frame_size ||
         (final && av_audio_fifo_size(fifo_.get()) > 0)) {
    // The codec may keep a reference to the last frame, so its samples must not be overwritten in
    // place.
    const int result = av_frame_make_writable(audioFrame_.get());
    if (result < 0) return result;
    const int have = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(audioFrame_->data), c->frame_size);
    if (have < 0) return have;
    if (have < c->frame_size) {
      // The stream's last frame, padded with silence.
      const int bytesPerSample = 2 * c->ch_layout.nb_channels;
      // The FIFO read replaces only the first `have` samples; the rest would repeat older sound.
      // For 196 stereo samples, bytes 784 to 4608 are cleared.
      std::fill(audioFrame_->data[0] + have * bytesPerSample, audioFrame_->data[0] + c->frame_size * bytesPerSample,
                uint8_t{0});
    }
    audioFrame_->pts = audioPts_;
    audioPts_ += c->frame_size;
    const int drained = Drain(c, audioStream_, audioFrame_.get(), &written);
    if (drained < 0) return drained;
  }
  return written;
}

int32_t Encoder::Audio(const AudioFrameRecord& record, int32_t* status) {
  std::lock_guard guard(lock_);
  if (!open_ || !audio_) return FailWith(ERROR_INVALID_HANDLE);
  if (failed_) return FailAv(failure_);
  if (record.length < 0 || (record.length > 0 && !record.data)) return FailWith(ERROR_INVALID_PARAMETER);
  // The multiplexer interleaves by time: audio may lead the video by a second at most.
  if (video_ && !videoEnded_) {
    const double audioSeconds = static_cast<double>(inSamples_) / inRate_;
    const double videoSeconds = static_cast<double>(videoFrames_) * av_q2d(av_inv_q(frameRate_));
    // A refused buffer is not consumed, so the caller has to offer it again after more video. With
    // 96000 samples taken at 48000 Hz and 24 pictures at 25 a second, 2.0 exceeds 1.96 and the
    // call is refused; one picture later it passes.
    if (audioSeconds > videoSeconds + 1.0) {
      if (status) *status = 0;
      return kEncoderAudioNotNow;
    }
  }
  // Bytes beyond the last whole sample block are ignored.
  const int samples = record.length / inBlock_;
  if (samples > 0) {
    // An upper bound that includes what the resampler holds from earlier calls; the real count
    // comes from swr_convert and may be zero.
    const int capacity = swr_get_out_samples(resampler_.get(), samples);
    if (capacity < 0) return Failed(capacity);
    const int channels = audio_->ch_layout.nb_channels;
    resampled_.resize(static_cast<size_t>(capacity) * channels * 2);
    uint8_t* out[1] = {resampled_.data()};
    const uint8_t* in[1] = {static_cast<const uint8_t*>(record.data)};
    const int converted = swr_convert(resampler_.get(), out, capacity, in, samples);
    if (converted < 0) return Failed(converted);
    if (converted > 0) {
      const int queued = av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(out), converted);
      if (queued < 0) return Failed(queued);
    }
    inSamples_ += samples;
  }
  const int written = EncodeAudioFrames(false);
  if (written < 0) {
    if (status) *status = kFailed;
    return Failed(written);
  }
  if (status) *status = written;
  return 0;
}

// Flushes from the front of the chain to the back, and writes the trailer only if every step
// worked. Closing an encoder that is not open does nothing, so deleting a context after closing it
// is fine.
void Encoder::Close() {
  std::lock_guard guard(lock_);
  if (!open_) return;
  if (!failed_) {
    int result = 0;
    int written = 0;
    if (audio_) {
      // What the resampler holds back, then the last partial frame, then the codec's own delay.
      const int channels = audio_->ch_layout.nb_channels;
      const int capacity = swr_get_out_samples(resampler_.get(), 0);
      if (capacity > 0) {
        resampled_.resize(static_cast<size_t>(capacity) * channels * 2);
        uint8_t* out[1] = {resampled_.data()};
        // Null input asks the resampler for its held-back samples. They must reach the FIFO before
        // the final cut, or the padding would fall in front of them.
        const int converted = swr_convert(resampler_.get(), out, capacity, nullptr, 0);
        if (converted > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(out), converted);
      }
      result = EncodeAudioFrames(true);
      if (result >= 0) result = Drain(audio_.get(), audioStream_, nullptr, &written);
    }
    if (result >= 0 && video_) result = Drain(video_.get(), videoStream_, nullptr, &written);
    if (result >= 0) av_write_trailer(format_);
  }
  Release();
}

// Returns every member tied to a stream to its unopened state without flushing. Open relies on
// this both for a fresh start and for undoing a partial setup, so it must accept members that were
// never set.
void Encoder::Release() {
  open_ = false;
  failed_ = false;
  failure_ = 0;
  video_.reset();
  audio_.reset();
  scaler_.reset();
  picture_.reset();
  input_.reset();
  unpacked_.clear();
  resampler_.reset();
  fifo_.reset();
  audioFrame_.reset();
  packet_.reset();
  videoStream_ = audioStream_ = nullptr;
  if (format_) {
    if (ownIo_) {
      // The trailer flushed what a finished stream holds; after a failure nothing more goes out.
      if (format_->pb) av_freep(&format_->pb->buffer);
      avio_context_free(&format_->pb);
    } else if (format_->pb) {
      avio_closep(&format_->pb);
    }
    avformat_free_context(format_);
    format_ = nullptr;
  }
  ownIo_ = false;
  write_ = nullptr;
  writeContext_ = nullptr;
}

// Guards the map and the last handle, not the encoders, each of which has its own lock.
std::mutex g_contextsLock;
std::map<int32_t, std::shared_ptr<Encoder>> g_contexts;
int32_t g_lastContext = 0;

// Returns a shared copy and drops the map lock, so a long encode in one context does not hold up
// the others.
std::shared_ptr<Encoder> Find(int32_t context) {
  std::lock_guard guard(g_contextsLock);
  const auto found = g_contexts.find(context);
  return found == g_contexts.end() ? nullptr : found->second;
}

}  // namespace

int32_t GoMotionCreateContext() {
  auto encoder = std::make_shared<Encoder>();
  std::lock_guard guard(g_contextsLock);
  do {
    // Handles run from 1 and wrap back to 1 after INT32_MAX, skipping those in use; 0 and negative
    // numbers are never given out.
    g_lastContext = g_lastContext == INT32_MAX ? 1 : g_lastContext + 1;
  } while (g_contexts.count(g_lastContext));
  g_contexts[g_lastContext] = std::move(encoder);
  return g_lastContext;
}

// Takes the encoder out of the map under the lock but closes it afterwards, since Close can wait
// for a running call and then write for some time.
void GoMotionDeleteContext(int32_t context) {
  std::shared_ptr<Encoder> encoder;
  {
    std::lock_guard guard(g_contextsLock);
    const auto found = g_contexts.find(context);
    if (found == g_contexts.end()) return;
    encoder = std::move(found->second);
    g_contexts.erase(found);
  }
  encoder->Close();
}

int32_t OpenGoMotionEncoderEx(int32_t context, const EncoderStreamSetup* setup, EncoderOpenParams* params) {
  const auto encoder = Find(context);
  if (!encoder) return FailWith(ERROR_INVALID_HANDLE);
  if (!setup || !params) return FailWith(ERROR_INVALID_PARAMETER);
  return encoder->Open(*setup, *params);
}

int32_t GetGoMotionParamsEx(int32_t context, EncoderOpenParams* params) {
  const auto encoder = Find(context);
  if (!encoder) return FailWith(ERROR_INVALID_HANDLE);
  if (!params) return FailWith(ERROR_INVALID_PARAMETER);
  return encoder->Params(params);
}

int32_t CompressVideoFrame(int32_t context, const void* frame, int32_t repeat, int32_t* status) {
  const auto encoder = Find(context);
  if (!encoder) return FailWith(ERROR_INVALID_HANDLE);
  return encoder->Video(frame, repeat != 0, status);
}

int32_t CompressAudioFrame(int32_t context, const AudioFrameRecord* audio, int32_t* status) {
  const auto encoder = Find(context);
  if (!encoder) return FailWith(ERROR_INVALID_HANDLE);
  if (!audio) return FailWith(ERROR_INVALID_PARAMETER);
  return encoder->Audio(*audio, status);
}

// The handle stays valid and can be opened again; an unknown one is ignored.
void CloseGoMotionEncoder(int32_t context) {
  if (const auto encoder = Find(context)) encoder->Close();
}

// Each mono rate is half the stereo rate of the same code. A code outside 0..9 gives 0.
int EncoderAudioKbps(int code, bool stereo) {
  static constexpr int kStereo[10] = {64, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  static constexpr int kMono[10] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192};
  if (code < 0 || code > 9) return 0;
  return stereo ? kStereo[code] : kMono[code];
}

// The number of bytes that Video expects behind a frame pointer, from the same description
// OpenVideo uses; 0 means the format is not accepted. 640x480 at 24 bits gives 1920 * 480 =
// 921600.
int64_t EncoderFrameBytes(const BITMAPINFOHEADER& header) {
  PictureLayout layout;
  return DescribePicture(header, &layout) ? layout.bytes : 0;
}
