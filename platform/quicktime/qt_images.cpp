// Graphics worlds over the UI layer's DIB sections, and frames compressed on their own by the
// libavcodec encoder of the codec type.
#include <algorithm>
#include <cstring>
#include <new>

#include "media/ffmpeg.h"

#include "quicktime/qt_internal.h"
#include "ui/gdi.h"

using vs::quicktime::Thread;

namespace {

// At 16384 x 16384 the six bytes a pixel of GetMaxCompressionSize, plus its fixed megabyte, come
// to 1611661312, which still fits an int32_t.
constexpr int kMaxSide = 16384;

// On success the caller holds a heap object that DisposeGWorld frees. On failure `*world` is
// untouched and the bitmap and context are still the caller's. `owns` decides whether
// DisposeGWorld deletes those two.
OSErr MakeWorld(GWorldPtr* world, HBITMAP bitmap, HDC dc, bool owns) {
  BITMAP info{};
  // GetObject fills in bmBits just for a DIB section, so a device-dependent bitmap is refused
  // here. Later code addresses the pixels directly at four bytes each, hence the 32-bit test.
  if (!bitmap || GetObjectA(bitmap, sizeof(info), &info) == 0 || !info.bmBits || info.bmBitsPixel != 32) return paramErr;
  auto made = std::make_unique<QtGWorldObject>();
  made->width = info.bmWidth;
  made->height = info.bmHeight;
  made->stride = info.bmWidthBytes;
  made->pixels = static_cast<uint8_t*>(info.bmBits);
  made->bitmap = bitmap;
  made->dc = dc;
  made->ownsBitmap = owns;
  made->ownsDc = owns;
  // These pointers lead back into the object itself, so it must stay at its heap address: a
  // PixMapHandle goes through pixMapPointer to pixMap and from there to the world.
  made->pixMap.world = made.get();
  made->pixMapPointer = &made->pixMap;
  made->device = made.get();
  made->clip = Rect{0, 0, static_cast<int16_t>(made->height), static_cast<int16_t>(made->width)};
  *world = made.release();
  return noErr;
}

}  // namespace

VS_QT_API OSErr NewGWorld(GWorldPtr* world, int16_t, const Rect* bounds, CTabHandle, GDHandle, GWorldFlags) {
  if (!world || !bounds) return paramErr;
  *world = nullptr;
  const int width = bounds->right - bounds->left;
  const int height = bounds->bottom - bounds->top;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return paramErr;
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = width;
  // A negative height makes the section top-down, so row 0 in memory is the top row, as
  // CompressImage expects when it multiplies `top` by the stride.
  header.bmiHeader.biHeight = -height;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return memFullErr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) {
    DeleteObject(bitmap);
    return memFullErr;
  }
  // GDI does not delete a bitmap that is still selected into a context, so the previous one is
  // kept and selected back before either is destroyed.
  HGDIOBJ previous = SelectObject(dc, bitmap);
  const OSErr error = MakeWorld(world, bitmap, dc, true);
  if (error != noErr) {
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return error;
  }
  (*world)->previousBitmap = previous;
  return noErr;
}

// Ownership stays with the caller: DisposeGWorld leaves both alone, and the bitmap must outlive
// the world, whose `pixels` points into it.
VS_QT_API OSErr NewGWorldFromHBITMAP(GWorldPtr* world, CTabHandle, GDHandle, GWorldFlags, void* bitmap, void* dc) {
  if (!world) return paramErr;
  *world = nullptr;
  // The movie draws into the bitmap, and the context is what it draws through: both are needed.
  if (!bitmap || !dc) return paramErr;
  return MakeWorld(world, static_cast<HBITMAP>(bitmap), static_cast<HDC>(dc), false);
}

// The handle is the address of a field of the world, so it ends with DisposeGWorld and is not
// freed on its own.
VS_QT_API PixMapHandle GetGWorldPixMap(GWorldPtr world) { return world ? &world->pixMapPointer : nullptr; }
VS_QT_API Boolean LockPixels(PixMapHandle pixels) { return pixels && *pixels ? 1 : 0; }
VS_QT_API void UnlockPixels(PixMapHandle) {}

VS_QT_API void DisposeGWorld(GWorldPtr world) {
  if (!world) return;
  // Without this, GetGWorld on this thread would go on handing out a freed world.
  if (Thread().port == world) {
    Thread().port = nullptr;
    Thread().device = nullptr;
  }
  if (world->ownsDc && world->dc) {
    SelectObject(static_cast<HDC>(world->dc), static_cast<HGDIOBJ>(world->previousBitmap));
    DeleteDC(static_cast<HDC>(world->dc));
  }
  if (world->ownsBitmap && world->bitmap) DeleteObject(static_cast<HBITMAP>(world->bitmap));
  delete world;
}

VS_QT_API void GetGWorld(CGrafPtr* port, GDHandle* device) {
  if (port) *port = Thread().port;
  if (device) *device = Thread().device;
}

VS_QT_API void SetGWorld(CGrafPtr port, GDHandle device) {
  Thread().port = port;
  Thread().device = device;
}

VS_QT_API void GetPort(GrafPtr* port) {
  if (port) *port = Thread().port;
}

VS_QT_API GDHandle GetGWorldDevice(GWorldPtr world) { return world ? &world->device : nullptr; }

VS_QT_API HDC GetPortHDC(GrafPtr port) { return port ? static_cast<HDC>(port->dc) : nullptr; }

namespace vs::quicktime {
namespace {

using vs::media::av::ScaleFree;

// The encoder of the last frames compressed on this thread, kept while the codec, size and
// quality stay.
struct ImageEncoder {
  // AV_CODEC_ID_NONE marks an encoder that is not ready. CompressImage refuses that id before it
  // compares, so the call after a failed OpenEncoder opens again.
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  CodecQ quality = 0;
  CodecPtr context;
  std::unique_ptr<SwsContext, ScaleFree> scale;
  FramePtr frame;
  PacketPtr packet;
};

ImageEncoder& Encoder() {
  thread_local ImageEncoder encoder;
  return encoder;
}

// Drops the old encoder first and records codec, size and quality last, once encoder, frame and
// scaler all stand, so a half-opened one is not taken for a match.
OSErr OpenEncoder(ImageEncoder& e, AVCodecID id, int width, int height, CodecQ quality) {
  e = ImageEncoder{};
  // The preset, tune and crf options set below are libx264's, so H.264 asks for that encoder by
  // name and not for the default of the id.
  const AVCodec* codec = id == AV_CODEC_ID_H264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(id);
  if (!codec) return noCodecErr;
  e.context.reset(avcodec_alloc_context3(codec));
  e.frame.reset(av_frame_alloc());
  e.packet.reset(av_packet_alloc());
  if (!e.context || !e.frame || !e.packet) return memFullErr;
  AVCodecContext* c = e.context.get();
  c->width = width;
  c->height = height;
  c->time_base = AVRational{1, 25};
  c->framerate = AVRational{25, 1};
  c->pix_fmt = id == AV_CODEC_ID_RAWVIDEO ? AV_PIX_FMT_RGB24 : (codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_RGB24);
  // Every frame a key frame, out at once: no frame threads, no reordering.
  c->gop_size = 1;
  c->max_b_frames = 0;
  c->thread_type = FF_THREAD_SLICE;
  const double level = std::min<CodecQ>(quality, codecLosslessQuality) / 1024.0;
  AVDictionary* options = nullptr;
  switch (id) {
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_SVQ1: {
      // Maps level 0..1 onto quantisers 31..2: quality 512 is level 0.5 and gives 2 + 14.5 + 0.5 =
      // 17. libavcodec takes the fixed quantiser in lambda units, hence the factor below.
      const int q = std::clamp(static_cast<int>(2 + (1.0 - level) * 29 + 0.5), 1, 31);
      c->flags |= AV_CODEC_FLAG_QSCALE;
      c->global_quality = q * FF_QP2LAMBDA;
      break;
    }
    case AV_CODEC_ID_H264:
      av_dict_set(&options, "preset", "veryfast", 0);
      av_dict_set(&options, "tune", "zerolatency", 0);
      // The same mapping onto x264's 51..0: level 0.5 gives 25.5 + 0.5 = 26, level 1 gives 0.
      av_dict_set_int(&options, "crf", std::clamp(static_cast<int>((1.0 - level) * 51 + 0.5), 0, 51), 0);
      break;
    default:
      break;
  }
  // Puts the codec's headers into extradata, which CompressImage copies behind the image
  // description.
  if (id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_H264) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(c, codec, &options);
  av_dict_free(&options);
  if (opened < 0) {
    e = ImageEncoder{};
    return codecErr;
  }
  e.frame->format = c->pix_fmt;
  e.frame->width = width;
  e.frame->height = height;
  if (av_frame_get_buffer(e.frame.get(), 0) < 0) {
    e = ImageEncoder{};
    return memFullErr;
  }
  e.scale.reset(sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, c->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!e.scale) {
    e = ImageEncoder{};
    return codecErr;
  }
  e.codec = id;
  e.width = width;
  e.height = height;
  e.quality = quality;
  return noErr;
}

}  // namespace
}  // namespace vs::quicktime

// The bound depends on the size alone, not on depth or quality: 640 x 480 gives 307200 * 6 +
// 1048576 = 2891776 bytes.
VS_QT_API OSErr GetMaxCompressionSize(PixMapHandle source, const Rect* sourceRect, int16_t, CodecQ, CodecType type,
                                      CodecComponent, int32_t* size) {
  if (!sourceRect || !size) return paramErr;
  *size = 0;
  if (vs::quicktime::ImageCodec(type) == AV_CODEC_ID_NONE) return noCodecErr;
  (void)source;
  const int64_t width = sourceRect->right - sourceRect->left;
  const int64_t height = sourceRect->bottom - sourceRect->top;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return paramErr;
  // Room for the worst frame of any of the codecs: more than the raw pixels with their overhead.
  const int64_t bytes = width * height * 6 + (1 << 20);
  if (bytes > INT32_MAX) return paramErr;
  *size = static_cast<int32_t>(bytes);
  return noErr;
}

// `data` comes without a length: the caller must provide what GetMaxCompressionSize gives for the
// same rectangle and codec. The bytes really written are reported in the description's dataSize.
VS_QT_API OSErr CompressImage(PixMapHandle source, const Rect* sourceRect, CodecQ quality, CodecType type,
                              ImageDescriptionHandle description, Ptr data) {
  if (!source || !*source || !(*source)->world || !sourceRect || !description || !data) return paramErr;
  const QtGWorldObject* world = (*source)->world;
  const AVCodecID id = vs::quicktime::ImageCodec(type);
  if (id == AV_CODEC_ID_NONE) return noCodecErr;
  const int left = sourceRect->left, top = sourceRect->top;
  const int width = sourceRect->right - left, height = sourceRect->bottom - top;
  if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > world->width || top + height > world->height)
    return paramErr;
  vs::quicktime::ImageEncoder& e = vs::quicktime::Encoder();
  if (e.codec != id || e.width != width || e.height != height || e.quality != quality) {
    const OSErr error = vs::quicktime::OpenEncoder(e, id, width, height, quality);
    if (error != noErr) return error;
  }
  // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
  // buffer of its own before it is overwritten.
  if (av_frame_make_writable(e.frame.get()) < 0) return memFullErr;
  const uint8_t* planes[1] = {world->pixels + static_cast<ptrdiff_t>(top) * world->stride + left * 4};
  const int strides[1] = {world->stride};
  sws_scale(e.scale.get(), planes, strides, 0, height, e.frame->data, e.frame->linesize);
  e.frame->pts = e.context->frame_number;
  e.frame->pict_type = AV_PICTURE_TYPE_I;
  if (avcodec_send_frame(e.context.get(), e.frame.get()) < 0) return codecErr;
  // One picture in, one packet out, which relies on OpenEncoder having turned reordering off. An
  // encoder that wants more input first ends in codecErr.
  if (avcodec_receive_packet(e.context.get(), e.packet.get()) < 0) return codecErr;
  // The result can be ignored: a refusal leaves `room` at 0, and the size test below then fails.
  int32_t room = 0;
  GetMaxCompressionSize(source, sourceRect, 0, quality, type, 0, &room);
  const int size = e.packet->size;
  if (size <= 0 || size > room) {
    av_packet_unref(e.packet.get());
    return codecErr;
  }
  std::memcpy(data, e.packet->data, static_cast<size_t>(size));
  av_packet_unref(e.packet.get());
  const int extra = e.context->extradata_size;
  const int32_t total = static_cast<int32_t>(sizeof(ImageDescription)) + extra;
  // Resizing may move the block, so `*description` is read after it.
  if (vs::quicktime::BlockOf(reinterpret_cast<Handle>(description))) {
    if (!vs::quicktime::ResizeHandle(reinterpret_cast<Handle>(description), total)) return memFullErr;
  } else {
    return paramErr;
  }
  ImageDescription* d = *description;
  std::memset(d, 0, sizeof(*d));
  d->idSize = total;
  d->cType = type;
  d->spatialQuality = quality;
  d->width = static_cast<int16_t>(width);
  d->height = static_cast<int16_t>(height);
  d->hRes = d->vRes = 72 << 16;
  d->dataSize = size;
  d->frameCount = 1;
  const char* name = avcodec_get_name(id);
  // A Pascal string: the length byte first, then at most 31 characters without a terminator.
  const size_t n = std::min<size_t>(std::strlen(name), 31);
  d->name[0] = static_cast<unsigned char>(n);
  std::memcpy(d->name + 1, name, n);
  d->depth = 24;
  d->clutID = -1;
  if (extra > 0) std::memcpy(reinterpret_cast<char*>(d) + sizeof(ImageDescription), e.context->extradata, static_cast<size_t>(extra));
  return noErr;
}
