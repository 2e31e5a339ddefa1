// Classes over the flat image API: a bitmap owns its picture and a graphics
// object draws on a device context. Each remembers the status of its last
// failing call; a bitmap whose picture could not be made answers a size of 0 x 0
// and draws nothing.
#pragma once

#include <memory>

#include "ui/gdiplus.h"

namespace Gdiplus {

using Unit = GpUnit;

// Position and size, unlike RECT, which holds edges; a negative Width or Height mirrors the
// picture when the rectangle is a drawing destination.
struct Rect {
  INT X = 0, Y = 0, Width = 0, Height = 0;
  Rect() = default;
  Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
};

class Color {
 public:
  Color() = default;
  explicit Color(ARGB value) : value_(value) {}
  // Packs alpha into the top byte, then red, green and blue. Color(255, 16, 32, 48) gives
  // 0xFF102030, and the getters shift by 24, 16, 8 and 0 and let the cast to BYTE drop the higher
  // bits.
  Color(BYTE a, BYTE r, BYTE g, BYTE b) : value_(static_cast<ARGB>(a) << 24 | static_cast<ARGB>(r) << 16 | g << 8 | b) {}
  ARGB GetValue() const { return value_; }
  BYTE GetA() const { return static_cast<BYTE>(value_ >> 24); }
  BYTE GetR() const { return static_cast<BYTE>(value_ >> 16); }
  BYTE GetG() const { return static_cast<BYTE>(value_ >> 8); }
  BYTE GetB() const { return static_cast<BYTE>(value_); }

 private:
  // A default colour is opaque black, not transparent.
  ARGB value_ = 0xFF000000;
};

class Image {
 public:
  // Virtual, so deleting a Bitmap through an Image pointer is well defined. This is the one place
  // the picture is released, which is why copying is deleted: two owners would dispose the same
  // handle twice.
  virtual ~Image() {
    if (native_) GdipDisposeImage(native_);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  UINT GetWidth() const {
    // Starts at 0 so that a failed query answers 0; the caller learns the reason from
    // GetLastStatus.
    UINT width = 0;
    Keep(GdipGetImageWidth(native_, &width));
    return width;
  }
  UINT GetHeight() const {
    UINT height = 0;
    Keep(GdipGetImageHeight(native_, &height));
    return height;
  }
  // The status of the last failing call, cleared by reading it.
  Status GetLastStatus() const {
    Status last = last_;
    last_ = Ok;
    return last;
  }
  GpImage* Native() const { return native_; }

 protected:
  Image() = default;
  // Records failures only, so a success after a failure does not hide it: a failed load followed
  // by a good call still shows the load's status in GetLastStatus.
  Status Keep(Status status) const {
    if (status != Ok) last_ = status;
    return status;
  }
  GpImage* native_ = nullptr;
  // Mutable because const queries record failures here and GetLastStatus clears it.
  mutable Status last_ = Ok;
};

class Bitmap : public Image {
 public:
  // The picture in the rest of the stream; colour management changes nothing here.
  explicit Bitmap(IStream* stream, BOOL = FALSE) { Take(GdipCreateBitmapFromStream(stream, &bitmap_)); }
  explicit Bitmap(const WCHAR* file, BOOL = FALSE) { Take(GdipCreateBitmapFromFile(file, &bitmap_)); }
  Bitmap(HBITMAP bitmap, void* palette) { Take(GdipCreateBitmapFromHBITMAP(bitmap, palette, &bitmap_)); }
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB) {
    // No pixel rows are passed, so the stride of 0 has nothing to describe and the picture starts
    // as transparent black.
    Take(GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &bitmap_));
  }

  // A copy of the rectangle, or null with the status kept.
  std::unique_ptr<Bitmap> Clone(INT x, INT y, INT width, INT height, PixelFormat format) const {
    GpBitmap* copy = nullptr;
    if (Keep(GdipCloneBitmapAreaI(x, y, width, height, format, bitmap_, &copy)) != Ok) return nullptr;
    // The private constructor adopts the new handle, so the returned Bitmap disposes it
    // independently of this one.
    return std::unique_ptr<Bitmap>(new Bitmap(copy));
  }
  std::unique_ptr<Bitmap> Clone(const Rect& r, PixelFormat format) const {
    return Clone(r.X, r.Y, r.Width, r.Height, format);
  }
  // A new drawing bitmap of the picture over `background`.
  Status GetHBITMAP(const Color& background, HBITMAP* result) const {
    return Keep(GdipCreateHBITMAPFromBitmap(bitmap_, result, background.GetValue()));
  }
  Status GetPixel(INT x, INT y, Color* color) const {
    ARGB value = 0;
    Status status = Keep(GdipBitmapGetPixel(bitmap_, x, y, &value));
    // The caller's colour is written only on success and keeps its old value otherwise; a null
    // pointer just skips the write.
    if (status == Ok && color) *color = Color(value);
    return status;
  }

 private:
  explicit Bitmap(GpBitmap* native) : bitmap_(native) { native_ = native; }
  // The creating call runs as the argument, so it has already filled bitmap_ when the body copies
  // it to native_. Without that copy the base class would have no handle to measure, draw or
  // dispose.
  void Take(Status status) {
    Keep(status);
    native_ = bitmap_;
  }
  // The same object as native_, kept under its bitmap type for the calls that need one. It is not
  // disposed separately.
  GpBitmap* bitmap_ = nullptr;
};

// Owns the drawing object but not the device context, which stays the caller's to release. Its
// status is kept apart from the images': a failed draw is recorded here, not in the Image.
class Graphics {
 public:
  explicit Graphics(HDC hdc) { Keep(GdipCreateFromHDC(hdc, &native_)); }
  ~Graphics() {
    if (native_) GdipDeleteGraphics(native_);
  }
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  Status SetPageUnit(Unit unit) { return Keep(GdipSetPageUnit(native_, unit)); }
  Status SetInterpolationMode(InterpolationMode mode) { return Keep(GdipSetInterpolationMode(native_, mode)); }
  Status DrawImage(const Image* image, INT x, INT y) {
    // A null image is passed on as a null handle, so the flat call decides the status and Keep
    // records it.
    return Keep(GdipDrawImageI(native_, image ? image->Native() : nullptr, x, y));
  }
  Status DrawImage(const Image* image, INT x, INT y, INT width, INT height) {
    return Keep(GdipDrawImageRectI(native_, image ? image->Native() : nullptr, x, y, width, height));
  }
  Status DrawImage(const Image* image, const Rect& dest, INT sourceX, INT sourceY, INT sourceWidth,
                   INT sourceHeight, Unit sourceUnit, const GpImageAttributes* attributes = nullptr,
                   DrawImageAbort callback = nullptr, void* callbackData = nullptr) {
    return Keep(GdipDrawImageRectRectI(native_, image ? image->Native() : nullptr, dest.X, dest.Y, dest.Width,
                                       dest.Height, sourceX, sourceY, sourceWidth, sourceHeight, sourceUnit, attributes,
                                       callback, callbackData));
  }
  Status GetLastStatus() const {
    Status last = last_;
    last_ = Ok;
    return last;
  }

 private:
  Status Keep(Status status) const {
    if (status != Ok) last_ = status;
    return status;
  }
  GpGraphics* native_ = nullptr;
  mutable Status last_ = Ok;
};

}  // namespace Gdiplus
