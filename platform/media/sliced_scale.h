// Picture conversions that libswscale runs in horizontal slices on a few threads of its own, over
// pixels the caller owns. The slow conversions (RGB to YUV, 4:4:4 to RGB) take about half the
// time; a caller that links libswscale and libavutil includes this after their headers (with
// libavutil/pixdesc.h and libavutil/opt.h).
#pragma once

#include <cstdint>

namespace vs::media {

// Enough slices to halve the slow conversions; few enough that many graphs at once do not crowd
// the machine.
inline constexpr int kScaleThreads = 4;

inline SwsContext* NewSlicedScaler(int sourceWidth, int sourceHeight, AVPixelFormat source, int width, int height,
                                   AVPixelFormat target, int flags) {
  SwsContext* c = sws_alloc_context();
  if (!c) return nullptr;
  const bool set = av_opt_set_int(c, "srcw", sourceWidth, 0) >= 0 && av_opt_set_int(c, "srch", sourceHeight, 0) >= 0 &&
                   av_opt_set_int(c, "src_format", source, 0) >= 0 && av_opt_set_int(c, "dstw", width, 0) >= 0 &&
                   av_opt_set_int(c, "dsth", height, 0) >= 0 && av_opt_set_int(c, "dst_format", target, 0) >= 0 &&
                   av_opt_set_int(c, "sws_flags", flags, 0) >= 0 && av_opt_set_int(c, "threads", kScaleThreads, 0) >= 0;
  if (!set || sws_init_context(c, nullptr, nullptr) < 0) {
    sws_freeContext(c);
    return nullptr;
  }
  return c;
}

namespace detail {

inline void KeepPixels(void*, uint8_t*) {}

// A frame over the caller's planes: the reference only marks them as held, so the scaler neither
// copies nor replaces them.
inline bool View(AVFrame* f, int width, int height, AVPixelFormat format, const uint8_t* const planes[],
                 const int strides[]) {
  f->width = width;
  f->height = height;
  f->format = format;
  const int count = av_pix_fmt_count_planes(format);
  if (count <= 0 || count > 4) return false;
  for (int i = 0; i < count; ++i) {
    f->data[i] = const_cast<uint8_t*>(planes[i]);
    f->linesize[i] = strides[i];
  }
  f->buf[0] = av_buffer_create(f->data[0], 1, KeepPixels, nullptr, 0);
  return f->buf[0] != nullptr;
}

}  // namespace detail

// Converts the whole source picture into the target planes, as many as each format has.
inline bool SlicedScale(SwsContext* c, int sourceWidth, int sourceHeight, AVPixelFormat source,
                        const uint8_t* const sourcePlanes[], const int sourceStrides[], int width, int height,
                        AVPixelFormat target, uint8_t* const targetPlanes[], const int targetStrides[]) {
  AVFrame* in = av_frame_alloc();
  AVFrame* out = av_frame_alloc();
  bool ok = in && out && detail::View(in, sourceWidth, sourceHeight, source, sourcePlanes, sourceStrides) &&
            detail::View(out, width, height, target, targetPlanes, targetStrides) && sws_scale_frame(c, out, in) >= 0;
  av_frame_free(&in);
  av_frame_free(&out);
  return ok;
}

}  // namespace vs::media
