/*
 * Gives random access to the frames of a file's first video stream, by frame number, scaled to the
 * size and pixel layout asked for. Open works out the frame duration, start and frame count, which
 * tie frame numbers to stream timestamps. ReadFrame and ReadFramePlanes both go through ScaleInto,
 * which has DecodeTo bring the wanted frame into State and then scales it. DecodeTo decodes on or
 * seeks, depending on the last frame decoded, so calls share that position and reading in
 * ascending order is cheapest.
 */
#include "media/video_reader.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "media/ffmpeg.h"

#include "kernel/debug.h"
#include "media/av_input.h"

namespace vs::media {
namespace {

using Clock = AvInput::Clock;

// A frame the file does not yield within this long is given up, so that a damaged or hostile
// file cannot hold its reader.
constexpr auto kReadTimeout = std::chrono::seconds(5);
// Frames this close ahead of the last one decoded are reached by decoding on: cheaper than a seek
// back to the key frame.
constexpr int64_t kDecodeAhead = 12;

void Debug(const std::string& path, const char* why) {
  OutputDebugStringA(("VsPlatformMedia: video \"" + path + "\": " + why + "\n").c_str());
}

using av::CodecFree;
using av::FrameFree;
using av::PacketFree;
using av::ScaleFree;

}  // namespace

// format and stream point into what input owns. codec stays null when the video cannot be decoded;
// the rest of the reader works without it.
struct VideoReader::State {
  std::string path;
  std::unique_ptr<AvInput> input;
  AVFormatContext* format = nullptr;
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
  // Once set, the decoder takes no more packets until SeekTo flushes it.
  bool drained = false;
  int64_t seeks = 0;

  int64_t IndexOf(const AVFrame* f) const {
    const int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return last + 1;
    // Rounds to the nearest frame, since containers round timestamps: with 3600 ticks a frame,
    // 7199 and 7201 ticks after the start are both frame 2.
    return std::llround(static_cast<double>(pts - start) / frameTicks);
  }

  bool SeekTo(int64_t n) {
    ++seeks;
    // Rounded down so that the target does not lie after frame n: at 33.3667 ticks a frame, frame
    // 10 seeks to tick 333.
    const auto target = start + static_cast<int64_t>(std::floor(static_cast<double>(n) * frameTicks));
    // When no key frame can be found before the target, the second try goes to the stream's start
    // and accepts any frame there.
    if (av_seek_frame(format, stream->index, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format, stream->index, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
      return false;
    }
    // Drops frames still held from the old position and lets a drained decoder take packets again.
    avcodec_flush_buffers(codec.get());
    last = -1;
    drained = false;
    return true;
  }

  // The next decoded frame into `frame`; false at the end or on a stop.
  bool NextFrame() {
    for (;;) {
      if (input->Interrupted()) return false;
      const int got = avcodec_receive_frame(codec.get(), frame.get());
      if (got == 0) return true;
      if (got == AVERROR_EOF || drained) return false;
      if (got != AVERROR(EAGAIN)) return false;
      const int read = av_read_frame(format, packet.get());
      if (read < 0) {
        // The end: let the decoder give up what it holds.
        if (read == AVERROR_EXIT) return false;
        // A null packet tells the decoder that no more input comes. The first frame it held is
        // fetched just below; later calls get the others from the receive at the top of the loop.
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

  // Frame n decoded and scaled into `planes` of `format`.
  bool ScaleInto(int64_t n, int width, int height, AVPixelFormat target, uint8_t* const planes[4], const int strides[4]) {
    if (n < 0 || n >= frameCount || !codec) return false;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    // One deadline covers the seek and all the decoding for this frame, not each packet.
    input->SetDeadline(Clock::now() + kReadTimeout);
    const bool decoded = DecodeTo(n);
    input->SetDeadline(Clock::time_point::max());
    if (!decoded) return false;
    const AVFrame* f = frame.get();
    if (f->width <= 0 || f->height <= 0) return false;
    // sws_getCachedContext either returns the old context or frees it and makes another, so
    // ownership is released to it first. The source size comes from the frame because it can
    // change within a file.
    scale.reset(sws_getCachedContext(scale.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format), width,
                                     height, target, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scale) return false;
    return sws_scale(scale.get(), f->data, f->linesize, 0, f->height, planes, strides) == height;
  }

  // Decodes up to frame n: true with it (or the first frame after it when n is missing) in `frame`.
  bool DecodeTo(int64_t n) {
    // The same frame asked for again, perhaps at another size, is only scaled anew.
    if (last == n) return true;
    // With frame 100 decoded last, 101 to 112 are reached by decoding on; 113 or 99 needs a seek.
    const bool onward = last >= 0 && n > last && n - last <= kDecodeAhead && !drained;
    if (!onward && !SeekTo(n)) return false;
    bool fromStart = false;
    for (;;) {
      if (!NextFrame()) {
        // The content of frame is no longer known, so the next request must seek.
        last = -1;
        return false;
      }
      const int64_t index = IndexOf(frame.get());
      // last is -1 only for the first frame after a seek, which is where an overshoot shows.
      // fromStart allows one restart; if the first frame is still past n, it is taken as the
      // nearest one after it.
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
  auto s = std::make_unique<State>();
  s->path = path;
  const char* why = nullptr;
  s->input = AvInput::Open(path, kReadTimeout, &why);
  if (!s->input) {
    if (why) Debug(path, why);
    return nullptr;
  }
  AVFormatContext* format = s->format = s->input->Format();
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
  // Frame duration in units of 100 ns, 0 for an unusable rate: 25/1 gives 400000, and 30000/1001
  // gives 333667 after rounding.
  const auto rateDuration = [](AVRational rate) -> int64_t {
    if (rate.num <= 0 || rate.den <= 0) return 0;
    return av_rescale(10000000, rate.den, rate.num);
  };
  s->frameDuration = rateDuration(stream->avg_frame_rate);
  if (s->frameDuration <= 0) s->frameDuration = rateDuration(stream->r_frame_rate);
  // The caller's value serves when neither of the stream's rates is usable.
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
  // A duration of 400000 with a time base of 1/90000 gives 400000 * 90000 / 1e7 = 3600 ticks a
  // frame.
  s->frameTicks = static_cast<double>(s->frameDuration) * tb.den / (1e7 * tb.num);
  // Subtracted in IndexOf, so that frame 0 is the first one even when timestamps do not begin at
  // zero.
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
    // Estimated from the length when the container gives no count: 10 seconds at 400000 a frame is
    // 250 frames. An unknown length gives 0 and is refused below.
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
  // Not a failure: size, duration and count can still be asked for, Decodable tells false, and
  // ScaleInto refuses every frame.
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
void VideoReader::SetInterrupt(std::function<bool()> stop) { s_->input->SetStop(std::move(stop)); }

std::string VideoReader::FourCc() const {
  const uint32_t tag = s_->stream->codecpar->codec_tag;
  std::string out(4, '\0');
  // The tag holds its first character in the lowest byte. A file without a tag gives four zero
  // characters, not an empty string.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
  return out;
}

bool VideoReader::ReadFrame(int64_t n, int width, int height, uint8_t* out, int stride) {
  // BGRA takes four bytes a pixel, so a width of 640 needs a stride of at least 2560; a longer one
  // leaves padding.
  if (!out || stride < width * 4) return false;
  uint8_t* const planes[4] = {out, nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  return s_->ScaleInto(n, width, height, AV_PIX_FMT_BGRA, planes, strides);
}

bool VideoReader::ReadFramePlanes(int64_t n, int width, int height, Planar layout, uint8_t* const planes[3],
                                  const int strides[3]) {
  if (!planes || !strides || !planes[0] || !planes[1] || !planes[2]) return false;
  // swscale works with four planes, so the three are copied into arrays whose last entry is empty.
  // The strides are taken as given: at width 720 a chroma row has 360 samples in 4:2:0 and 180 in
  // 4:1:1.
  uint8_t* const all[4] = {planes[0], planes[1], planes[2], nullptr};
  const int allStrides[4] = {strides[0], strides[1], strides[2], 0};
  return s_->ScaleInto(n, width, height, layout == Planar::Yuv420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P, all,
                       allStrides);
}

}  // namespace vs::media
