#include "media/video_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "kernel/debug.h"
#include "media/av_deleters.h"

namespace vs::media {
namespace {

using Clock = std::chrono::steady_clock;

// A frame the file does not yield within this long is given up, so that a damaged or hostile
// file cannot hold its reader.
constexpr auto kReadTimeout = std::chrono::seconds(5);
// Frames this close ahead of the last one decoded are reached by decoding on: cheaper than a seek
// back to the key frame.
constexpr int64_t kDecodeAhead = 12;
constexpr int kIoBufferSize = 64 * 1024;

void Debug(const std::string& path, const char* why) {
  OutputDebugStringA(("VsPlatformMedia: video \"" + path + "\": " + why + "\n").c_str());
}

struct FormatClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using av::CodecFree;
using av::FrameFree;
using av::PacketFree;
using av::ScaleFree;
struct IoFree {
  void operator()(AVIOContext* io) const {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

}  // namespace

struct VideoReader::State {
  int fd = -1;
  std::string path;
  std::unique_ptr<AVIOContext, IoFree> io;
  std::unique_ptr<AVFormatContext, FormatClose> format;
  std::unique_ptr<AVCodecContext, CodecFree> codec;
  std::unique_ptr<AVFrame, FrameFree> frame;
  std::unique_ptr<AVPacket, PacketFree> packet;
  std::unique_ptr<SwsContext, ScaleFree> scale;
  AVStream* stream = nullptr;
  int width = 0, height = 0;
  int64_t frameDuration = 0, frameCount = 0;
  int64_t start = 0;
  double frameTicks = 1;  // frame duration in stream time-base ticks
  bool avi = false;
  // The frame in `frame` and whether the decoder has reached the end since the last seek.
  int64_t last = -1;
  bool drained = false;
  int64_t seeks = 0;
  std::function<bool()> stop;
  Clock::time_point deadline = Clock::time_point::max();

  ~State() {
    format.reset();
    io.reset();
    if (fd >= 0) ::close(fd);
  }

  static int Read(void* opaque, uint8_t* buffer, int size) {
    auto* s = static_cast<State*>(opaque);
    const ssize_t got = ::read(s->fd, buffer, static_cast<size_t>(size));
    if (got < 0) return AVERROR(errno);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* s = static_cast<State*>(opaque);
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      return ::fstat(s->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(s->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
  }
  static int Interrupted(void* opaque) {
    auto* s = static_cast<State*>(opaque);
    if (Clock::now() > s->deadline) return 1;
    return s->stop && s->stop() ? 1 : 0;
  }

  int64_t IndexOf(const AVFrame* f) const {
    const int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return last + 1;
    return std::llround(static_cast<double>(pts - start) / frameTicks);
  }

  bool SeekTo(int64_t n) {
    ++seeks;
    const auto target = start + static_cast<int64_t>(std::floor(static_cast<double>(n) * frameTicks));
    if (av_seek_frame(format.get(), stream->index, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format.get(), stream->index, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
      return false;
    }
    avcodec_flush_buffers(codec.get());
    last = -1;
    drained = false;
    return true;
  }

  // The next decoded frame into `frame`; false at the end or on a stop.
  bool NextFrame() {
    for (;;) {
      if (Interrupted(this)) return false;
      const int got = avcodec_receive_frame(codec.get(), frame.get());
      if (got == 0) return true;
      if (got == AVERROR_EOF || drained) return false;
      if (got != AVERROR(EAGAIN)) return false;
      const int read = av_read_frame(format.get(), packet.get());
      if (read < 0) {
        // The end: let the decoder give up what it holds.
        if (read == AVERROR_EXIT) return false;
        avcodec_send_packet(codec.get(), nullptr);
        drained = true;
        const int tail = avcodec_receive_frame(codec.get(), frame.get());
        return tail == 0;
      }
      if (packet->stream_index == stream->index) {
        // A corrupt packet is passed over; the decoder resynchronises on the next ones.
        avcodec_send_packet(codec.get(), packet.get());
      }
      av_packet_unref(packet.get());
    }
  }

  // Decodes up to frame n: true with it (or the first frame after it when n is missing) in `frame`.
  bool DecodeTo(int64_t n) {
    if (last == n) return true;
    const bool onward = last >= 0 && n > last && n - last <= kDecodeAhead && !drained;
    if (!onward && !SeekTo(n)) return false;
    bool fromStart = false;
    for (;;) {
      if (!NextFrame()) {
        last = -1;
        return false;
      }
      const int64_t index = IndexOf(frame.get());
      if (index > n && last == -1 && !fromStart && n > 0) {
        // The seek landed past the frame: start again from the beginning.
        fromStart = true;
        if (!SeekTo(0)) return false;
        continue;
      }
      last = index;
      if (index >= n) return true;
    }
  }
};

VideoReader::VideoReader(std::unique_ptr<State> state) : s_(std::move(state)) {}
VideoReader::~VideoReader() = default;

std::unique_ptr<VideoReader> VideoReader::Open(const std::string& path, int64_t defaultFrameDuration) {
  av_log_set_level(AV_LOG_QUIET);  // failures come back as results, not as text on stderr
  auto s = std::make_unique<State>();
  s->path = path;
  // Not through a link, and without blocking on a FIFO: only a regular file is read.
  s->fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (s->fd < 0) {
    Debug(path, "cannot be opened as a regular file");
    return nullptr;
  }
  struct stat st {};
  if (::fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Debug(path, "is not a regular file");
    return nullptr;
  }
  ::fcntl(s->fd, F_SETFL, ::fcntl(s->fd, F_GETFL) & ~O_NONBLOCK);

  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return nullptr;
  s->io.reset(avio_alloc_context(buffer, kIoBufferSize, 0, s.get(), &State::Read, nullptr, &State::Seek));
  if (!s->io) {
    av_free(buffer);
    return nullptr;
  }
  AVFormatContext* format = avformat_alloc_context();
  if (!format) return nullptr;
  format->pb = s->io.get();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->interrupt_callback = AVIOInterruptCB{&State::Interrupted, s.get()};
  // Whatever the file names (a playlist entry, a reference) may only be another local file.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  s->deadline = Clock::now() + kReadTimeout;
  const int opened = avformat_open_input(&format, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    Debug(path, "is no file the demuxers know");
    return nullptr;
  }
  s->format.reset(format);
  if (avformat_find_stream_info(format, nullptr) < 0) {
    Debug(path, "tells no streams");
    return nullptr;
  }
  s->deadline = Clock::time_point::max();
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* stream = format->streams[i];
    // Cover art in a sound file is a picture, not video.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      s->stream = stream;
      break;
    }
  }
  if (!s->stream) {
    Debug(path, "has no video stream");
    return nullptr;
  }
  AVStream* stream = s->stream;
  s->width = stream->codecpar->width;
  s->height = stream->codecpar->height;
  if (s->width <= 0 || s->height <= 0 || s->width > kMaxSide || s->height > kMaxSide) {
    Debug(path, "has a picture size out of range");
    return nullptr;
  }
  const auto rateDuration = [](AVRational rate) -> int64_t {
    if (rate.num <= 0 || rate.den <= 0) return 0;
    return av_rescale(10000000, rate.den, rate.num);
  };
  s->frameDuration = rateDuration(stream->avg_frame_rate);
  if (s->frameDuration <= 0) s->frameDuration = rateDuration(stream->r_frame_rate);
  if (s->frameDuration <= 0) s->frameDuration = defaultFrameDuration;
  if (s->frameDuration <= 0) {
    Debug(path, "tells no frame rate");
    return nullptr;
  }
  const AVRational tb = stream->time_base;
  if (tb.num <= 0 || tb.den <= 0) {
    Debug(path, "has no time base");
    return nullptr;
  }
  s->frameTicks = static_cast<double>(s->frameDuration) * tb.den / (1e7 * tb.num);
  s->start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  if (stream->nb_frames > 0) {
    s->frameCount = stream->nb_frames;
  } else {
    double seconds = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      seconds = static_cast<double>(stream->duration) * tb.num / tb.den;
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
      seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    s->frameCount = std::llround(seconds * 1e7 / static_cast<double>(s->frameDuration));
  }
  if (s->frameCount <= 0 || s->frameCount > INT32_MAX) {
    Debug(path, "tells no frame count");
    return nullptr;
  }
  s->avi = std::strcmp(format->iformat->name, "avi") == 0;

  if (const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id)) {
    std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(decoder));
    if (codec && avcodec_parameters_to_context(codec.get(), stream->codecpar) >= 0) {
      codec->thread_count = 1;
      codec->pkt_timebase = tb;
      if (avcodec_open2(codec.get(), decoder, nullptr) >= 0) s->codec = std::move(codec);
    }
  }
  if (!s->codec) Debug(path, "has no decoder for its video");
  s->frame.reset(av_frame_alloc());
  s->packet.reset(av_packet_alloc());
  if (!s->frame || !s->packet) return nullptr;
  return std::unique_ptr<VideoReader>(new VideoReader(std::move(s)));
}

int VideoReader::Width() const { return s_->width; }
int VideoReader::Height() const { return s_->height; }
int64_t VideoReader::FrameDuration() const { return s_->frameDuration; }
int64_t VideoReader::FrameCount() const { return s_->frameCount; }
bool VideoReader::Decodable() const { return s_->codec != nullptr; }
bool VideoReader::IsAvi() const { return s_->avi; }
int64_t VideoReader::SeekCount() const { return s_->seeks; }
void VideoReader::SetInterrupt(std::function<bool()> stop) { s_->stop = std::move(stop); }

std::string VideoReader::FourCc() const {
  const uint32_t tag = s_->stream->codecpar->codec_tag;
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
  return out;
}

bool VideoReader::ReadFrame(int64_t n, int width, int height, uint8_t* out, int stride) {
  if (n < 0 || n >= s_->frameCount || !s_->codec || !out) return false;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || stride < width * 4) return false;
  s_->deadline = Clock::now() + kReadTimeout;
  const bool decoded = s_->DecodeTo(n);
  s_->deadline = Clock::time_point::max();
  if (!decoded) return false;
  const AVFrame* f = s_->frame.get();
  if (f->width <= 0 || f->height <= 0) return false;
  s_->scale.reset(sws_getCachedContext(s_->scale.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                       width, height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!s_->scale) return false;
  uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
  int strides[4] = {stride, 0, 0, 0};
  return sws_scale(s_->scale.get(), f->data, f->linesize, 0, f->height, planes, strides) == height;
}

}  // namespace vs::media
