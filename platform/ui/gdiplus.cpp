// The flat image API over QImage: decoding, drawing onto device contexts with
// alpha, cloning and conversion to and from drawing bitmaps.
#include "ui/gdiplus.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "kernel/paths.h"
#include "ui/dc.h"

namespace Gdiplus {

// Every image handed out is one of these.
class Picture : public GpBitmap {
 public:
  explicit Picture(QImage image) : image(std::move(image)) {}
  // Premultiplied, the form QPainter blends fastest.
  QImage image;
};

// Holds the handle, not the context itself: GdipDrawImageRectRectI looks the context up at every
// draw, and a handle that has died since gives Win32Error there.
class GpGraphics {
 public:
  explicit GpGraphics(HDC hdc) : hdc(hdc) {}
  const HDC hdc;
  InterpolationMode interpolation = InterpolationModeDefault;
};

}  // namespace Gdiplus

using namespace Gdiplus;

namespace {

// The live objects and start-ups; handles are checked against them.
struct Registry {
  // Guards the members below. It is not recursive, so code that holds it must not call Started,
  // Keep or Live, which take it themselves.
  std::mutex lock;
  std::set<ULONG_PTR> tokens;
  ULONG_PTR nextToken = 1;
  // Each object is owned here under its own address. A caller's handle is looked up as a key
  // before it is dereferenced, so an unknown pointer is rejected without being read.
  std::unordered_map<GpImage*, std::unique_ptr<GpImage>> images;
  std::unordered_map<GpGraphics*, std::unique_ptr<GpGraphics>> graphics;

  static Registry& Instance() {
    // Never deleted, so calls made while static objects are being destroyed still find it.
    static Registry* registry = new Registry();
    return *registry;
  }
};

// There is one token per start-up not yet shut down: after two start-ups and one shutdown this is
// still true.
bool Started() {
  Registry& r = Registry::Instance();
  std::lock_guard guard(r.lock);
  return !r.tokens.empty();
}

GpBitmap* Keep(QImage image) {
  // The conversion runs before the lock is taken, so a large picture does not hold up other
  // threads.
  auto bitmap = std::make_unique<Picture>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  Picture* raw = bitmap.get();
  Registry& r = Registry::Instance();
  std::lock_guard guard(r.lock);
  r.images.emplace(raw, std::move(bitmap));
  return raw;
}

// The picture behind a handle, or null for one that is not alive.
Picture* Live(GpImage* image) {
  Registry& r = Registry::Instance();
  std::lock_guard guard(r.lock);
  // Keep alone adds to images, and it adds only Pictures, which makes the cast valid.
  return r.images.count(image) ? static_cast<Picture*>(image) : nullptr;
}

GpGraphics* Live(GpGraphics* graphics) {
  Registry& r = Registry::Instance();
  std::lock_guard guard(r.lock);
  return r.graphics.count(graphics) ? graphics : nullptr;
}

// The format is found from the data itself, not from a file name. On failure the caller's pointer
// is not written, which is why the callers clear it first.
GpStatus Decode(const QByteArray& data, GpBitmap** bitmap) {
  QImage image;
  if (data.isEmpty() || !image.loadFromData(data) || image.isNull()) return InvalidParameter;
  *bitmap = Keep(std::move(image));
  return Ok;
}

// Format_Invalid marks a format that is not supported, and callers test for it. The 24-bit format
// is BGR888 because its pixels hold blue first in memory.
QImage::Format FormatOf(PixelFormat format) {
  switch (format) {
    case PixelFormat24bppRGB:
      return QImage::Format_BGR888;
    case PixelFormat32bppRGB:
      return QImage::Format_RGB32;
    case PixelFormat32bppARGB:
      return QImage::Format_ARGB32;
    case PixelFormat32bppPARGB:
      return QImage::Format_ARGB32_Premultiplied;
    default:
      return QImage::Format_Invalid;
  }
}

}  // namespace

VS_API GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  // Without a background thread of our own there are no hooks to hand out.
  if (output) *output = GdiplusStartupOutput{nullptr, nullptr};
  Registry& r = Registry::Instance();
  std::lock_guard guard(r.lock);
  *token = r.nextToken++;
  r.tokens.insert(*token);
  return Ok;
}

// Only the token goes: pictures and graphics stay alive until they are disposed of, and an unknown
// token is ignored.
VS_API void GdiplusShutdown(ULONG_PTR token) {
  Registry& r = Registry::Instance();
  std::lock_guard guard(r.lock);
  r.tokens.erase(token);
}

VS_API GpStatus GdipCreateBitmapFromFile(const WCHAR* file, GpBitmap** bitmap) {
  if (!file || !bitmap) return InvalidParameter;
  *bitmap = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  std::string path = vs::kernel::NormalizeSeparators(QString::fromUtf16(file).toStdString());
  QFile input(QString::fromStdString(path));
  if (!input.open(QIODevice::ReadOnly)) return Win32Error;
  return Decode(input.readAll(), bitmap);
}

VS_API GpStatus GdipCreateBitmapFromFileICM(const WCHAR* file, GpBitmap** bitmap) {
  // Colour management would only adjust pictures carrying a profile; the skins' have none.
  return GdipCreateBitmapFromFile(file, bitmap);
}

VS_API GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap) {
  if (!stream || !bitmap) return InvalidParameter;
  *bitmap = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  QByteArray data;
  char chunk[16384];
  while (true) {
    ULONG got = 0;
    HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(hr)) return Win32Error;
    // Only a read of no bytes ends the loop, since a stream may return fewer bytes than asked for
    // before its end. With full reads, 40000 bytes arrive as 16384, 16384 and 7232, then 0.
    if (got == 0) break;
    data.append(chunk, static_cast<qsizetype>(got));
  }
  return Decode(data, bitmap);
}

VS_API GpStatus GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap) {
  return GdipCreateBitmapFromStream(stream, bitmap);
}

VS_API GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                          GpBitmap** bitmap) {
  if (!bitmap) return InvalidParameter;
  *bitmap = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  const QImage::Format qformat = FormatOf(format);
  if (width <= 0 || height <= 0 || width > (1 << 15) || height > (1 << 15) || qformat == QImage::Format_Invalid) {
    return InvalidParameter;
  }
  // Without pixels the result is a blank, transparent picture; stride is ignored, and format only
  // has to be a supported one.
  if (!scan0) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return OutOfMemory;
    image.fill(Qt::transparent);
    *bitmap = Keep(std::move(image));
    return Ok;
  }
  const int bytes = format == PixelFormat24bppRGB ? 3 : 4;
  // A row may be longer than its pixels but not shorter: 5 pixels of 24 bits need 15 bytes, so a
  // stride of 16 passes and 14 does not.
  if (std::abs(stride) < width * bytes) return InvalidParameter;
  QImage image(width, height, qformat);
  if (image.isNull()) return OutOfMemory;
  for (int y = 0; y < height; ++y) {
    // Rows are copied one at a time because the caller's stride and QImage's can differ. scan0 is
    // the top row; with a negative stride the next ones lie before it in memory.
    std::memcpy(image.scanLine(y), scan0 + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(width) * bytes);
  }
  *bitmap = Keep(std::move(image));
  return Ok;
}

VS_API GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP source, void*, GpBitmap** bitmap) {
  if (!bitmap) return InvalidParameter;
  *bitmap = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  auto from = vs::ui::GdiAs<vs::ui::GdiBitmap>(source);
  if (!from) return InvalidParameter;
  // Drawing bitmaps keep no alpha: the copy is opaque.
  *bitmap = Keep(from->Image().convertToFormat(QImage::Format_RGB32));
  return Ok;
}

VS_API GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* result, ARGB background) {
  if (!result) return InvalidParameter;
  *result = nullptr;
  Picture* picture = Live(bitmap);
  if (!picture) return InvalidParameter;
  const QImage& image = picture->image;
  auto target = std::make_shared<vs::ui::GdiBitmap>(image.width(), image.height(), false, true);
  QImage& pixels = target->Image();
  // The background's own alpha is dropped: 0x80FF0000 fills with solid red. The fill comes first
  // because the picture is blended over it.
  pixels.fill(QColor::fromRgb(background & 0xFFFFFF));
  {
    // The painter lives in a block of its own so that it has finished with the pixels before
    // Commit is called.
    QPainter painter(&pixels);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, image);
  }
  target->Commit();
  *result = static_cast<HBITMAP>(vs::ui::InsertGdiObject(std::move(target)));
  return Ok;
}

VS_API GpStatus GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height, PixelFormat format, GpBitmap* source,
                                     GpBitmap** clone) {
  if (!clone) return InvalidParameter;
  *clone = nullptr;
  Picture* picture = Live(source);
  if (!picture) return InvalidParameter;
  const QRect area(x, y, width, height);
  // The area must lie wholly inside the picture; it is not cut to fit. In a picture 10 wide, x 4
  // with width 6 passes and width 7 fails.
  if (width <= 0 || height <= 0 || !picture->image.rect().contains(area) || FormatOf(format) == QImage::Format_Invalid) {
    return InvalidParameter;
  }
  QImage copy = picture->image.copy(area);
  // An opaque format drops the alpha, as the pixels would in it.
  if (format == PixelFormat24bppRGB || format == PixelFormat32bppRGB) copy = copy.convertToFormat(QImage::Format_RGB32);
  *clone = Keep(std::move(copy));
  return Ok;
}

VS_API GpStatus GdipDisposeImage(GpImage* image) {
  Registry& r = Registry::Instance();
  // Declared before the guard, so it is destroyed after the lock is released and the picture is
  // freed outside it.
  std::unique_ptr<GpImage> doomed;
  std::lock_guard guard(r.lock);
  auto it = r.images.find(image);
  if (it == r.images.end()) return InvalidParameter;
  doomed = std::move(it->second);
  r.images.erase(it);
  return Ok;
}

VS_API GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
  Picture* picture = Live(image);
  if (!width || !picture) return InvalidParameter;
  *width = static_cast<UINT>(picture->image.width());
  return Ok;
}

VS_API GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
  Picture* picture = Live(image);
  if (!height || !picture) return InvalidParameter;
  *height = static_cast<UINT>(picture->image.height());
  return Ok;
}

// Colours go out with straight alpha while the picture stores them premultiplied: a stored
// 0x80800000 is returned as 0x80FF0000.
VS_API GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color) {
  Picture* picture = Live(bitmap);
  if (!color || !picture || !picture->image.valid(x, y)) return InvalidParameter;
  *color = qUnpremultiply(picture->image.pixel(x, y));
  return Ok;
}

// Premultiplying rounds colours at low alpha and loses them at alpha 0, so a pixel may not read
// back as it was set.
VS_API GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color) {
  Picture* picture = Live(bitmap);
  if (!picture || !picture->image.valid(x, y)) return InvalidParameter;
  picture->image.setPixel(x, y, qPremultiply(color));
  return Ok;
}

VS_API GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
  if (!graphics) return InvalidParameter;
  *graphics = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  if (!vs::ui::DcOf(hdc)) return InvalidParameter;
  auto made = std::make_unique<GpGraphics>(hdc);
  GpGraphics* raw = made.get();
  Registry& r = Registry::Instance();
  std::lock_guard guard(r.lock);
  r.graphics.emplace(raw, std::move(made));
  *graphics = raw;
  return Ok;
}

VS_API GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  Registry& r = Registry::Instance();
  // Outlives the guard, as in GdipDisposeImage.
  std::unique_ptr<GpGraphics> doomed;
  std::lock_guard guard(r.lock);
  auto it = r.graphics.find(graphics);
  if (it == r.graphics.end()) return InvalidParameter;
  doomed = std::move(it->second);
  r.graphics.erase(it);
  return Ok;
}

// Only checks the unit and stores nothing, as drawing does not consult a page unit.
VS_API GpStatus GdipSetPageUnit(GpGraphics* graphics, GpUnit unit) {
  if (!Live(graphics)) return InvalidParameter;
  if (unit != UnitPixel && unit != UnitDisplay) return NotImplemented;
  return Ok;
}

VS_API GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
  if (!Live(graphics) || mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic) {
    return InvalidParameter;
  }
  // Drawing only tells nearest neighbour from the rest; the other modes all give smooth scaling.
  graphics->interpolation = mode;
  return Ok;
}

VS_API GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height,
                                       INT sourceX, INT sourceY, INT sourceWidth, INT sourceHeight, GpUnit unit,
                                       const GpImageAttributes* attributes, DrawImageAbort callback, void*) {
  Picture* picture = Live(image);
  if (!Live(graphics) || !picture) return InvalidParameter;
  if (unit != UnitPixel) return NotImplemented;
  if (attributes || callback) return NotImplemented;
  auto dc = vs::ui::DcOf(graphics->hdc);
  if (!dc) return Win32Error;
  // An empty side draws nothing, and leaving here keeps the scale below from dividing by zero.
  if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0) return Ok;
  // The part of the source inside the picture, the destination cut to match.
  QRectF source = QRectF(sourceX, sourceY, sourceWidth, sourceHeight).normalized();
  QRectF target = QRectF(dc->ToDevice(QRect(x, y, width, height).normalized()));
  const QRectF inside = source & QRectF(picture->image.rect());
  if (inside.isEmpty()) return Ok;
  const double sx = target.width() / source.width(), sy = target.height() / source.height();
  // Both rectangles have been normalised, so the flip is worked out from the signs here. Negative
  // on both sides cancels out and leaves the picture unmirrored.
  const bool mirrorX = (width < 0) != (sourceWidth < 0), mirrorY = (height < 0) != (sourceHeight < 0);
  // Take a picture 10 wide, source x -2 to 14 and a target 32 wide: the scale is 2 and the part
  // inside is 0 to 10. Unmirrored it starts 2 * 2 = 4 into the target; mirrored, the source's
  // right edge comes first, so it starts (14 - 10) * 2 = 8 in. It is 20 wide either way.
  QRectF cut(target.left() + (mirrorX ? source.right() - inside.right() : inside.left() - source.left()) * sx,
             target.top() + (mirrorY ? source.bottom() - inside.bottom() : inside.top() - source.top()) * sy,
             inside.width() * sx, inside.height() * sy);
  vs::ui::DeviceContext::Painter painter(*dc);
  if (!painter) return Ok;
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  const bool scaled = cut.size() != inside.size();
  painter->setRenderHint(QPainter::SmoothPixmapTransform,
                         scaled && graphics->interpolation != InterpolationModeNearestNeighbor);
  if (mirrorX || mirrorY) {
    // The source rectangle has whole-number edges, so toRect loses nothing. Only the part in view
    // is flipped, then drawn over the same cut rectangle.
    QImage part = picture->image.copy(inside.toRect()).mirrored(mirrorX, mirrorY);
    painter->drawImage(cut, part);
  } else {
    painter->drawImage(cut, picture->image, inside);
  }
  return Ok;
}

VS_API GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y) {
  Picture* picture = Live(image);
  if (!picture) return InvalidParameter;
  const int w = picture->image.width(), h = picture->image.height();
  return GdipDrawImageRectRectI(graphics, image, x, y, w, h, 0, 0, w, h, UnitPixel, nullptr, nullptr, nullptr);
}

// Stretches the whole picture over the rectangle; a negative width or height mirrors it, which the
// call below works out from the signs.
VS_API GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
  Picture* picture = Live(image);
  if (!picture) return InvalidParameter;
  const int w = picture->image.width(), h = picture->image.height();
  return GdipDrawImageRectRectI(graphics, image, x, y, width, height, 0, 0, w, h, UnitPixel, nullptr, nullptr,
                                nullptr);
}
