// The flat image API: start-up and shut-down, bitmaps decoded from files and
// streams (PNG, BMP and what else Qt reads), drawn whole or in part, scaled or
// not, blended by their alpha onto device contexts, cloned and converted to and
// from drawing bitmaps.
//
// Objects are made and deleted between GdiplusStartup and the last
// GdiplusShutdown; outside that the calls answer GdiplusNotInitialized. Handles
// are checked: a stale or foreign one answers InvalidParameter.
#pragma once

#include "com/stream.h"
#include "ui/gdi.h"

namespace Gdiplus {

using ARGB = DWORD;

enum GpStatus : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
};
using Status = GpStatus;

enum GpUnit : int { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2 };

enum InterpolationMode : int {
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};

using PixelFormat = INT;
#define PixelFormat24bppRGB 0x00021808
#define PixelFormat32bppRGB 0x00022009
#define PixelFormat32bppARGB 0x0026200A
#define PixelFormat32bppPARGB 0x000E200B

struct GdiplusStartupInput {
  UINT GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
  void* NotificationHook;
  void* NotificationUnhook;
};

// Opaque to callers; a bitmap is an image.
class GpImage {
 public:
  virtual ~GpImage() = default;
  GpImage(const GpImage&) = delete;
  GpImage& operator=(const GpImage&) = delete;

 protected:
  GpImage() = default;
};
class GpBitmap : public GpImage {
 protected:
  GpBitmap() = default;
};
class GpGraphics;
class GpImageAttributes;
using DrawImageAbort = BOOL (*)(void*);

}  // namespace Gdiplus

using Gdiplus::ARGB;
using Gdiplus::DrawImageAbort;
using Gdiplus::GdiplusStartupInput;
using Gdiplus::GdiplusStartupOutput;
using Gdiplus::GpBitmap;
using Gdiplus::GpGraphics;
using Gdiplus::GpImage;
using Gdiplus::GpImageAttributes;
using Gdiplus::GpStatus;
using Gdiplus::GpUnit;
using Gdiplus::InterpolationMode;
using Gdiplus::PixelFormat;

// Version 1 only; no background thread is asked of the caller, so `output` may
// be null. Each start-up has its own token for GdiplusShutdown.
VS_API GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Images still alive stay valid until disposed; an unknown token does nothing.
VS_API void GdiplusShutdown(ULONG_PTR token);

// A file's picture; the path is UTF-16, either separator. Win32Error when the
// file cannot be read, InvalidParameter when it holds no picture.
VS_API GpStatus GdipCreateBitmapFromFile(const WCHAR* file, GpBitmap** bitmap);
VS_API GpStatus GdipCreateBitmapFromFileICM(const WCHAR* file, GpBitmap** bitmap);
// The picture in the rest of the stream (read from its position to its end).
VS_API GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);
VS_API GpStatus GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap);
// A new bitmap from rows of pixels (`scan0` null: transparent black), in one of
// the 24- and 32-bit formats above; `stride` in bytes, negative for bottom-up.
VS_API GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                          GpBitmap** bitmap);
// A copy of a drawing bitmap, opaque; the palette is unused.
VS_API GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP source, void* palette, GpBitmap** bitmap);
// A new drawing bitmap of the picture over `background` (its alpha unused).
VS_API GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* result, ARGB background);
// A copy of the rectangle, which must lie inside the picture.
VS_API GpStatus GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height, PixelFormat format, GpBitmap* source,
                                     GpBitmap** clone);
VS_API GpStatus GdipDisposeImage(GpImage* image);
VS_API GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
VS_API GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
// Colours are ARGB, not premultiplied.
VS_API GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color);
VS_API GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color);

// Drawing onto a device context, in its logical coordinates and inside its
// clip. Scaled pictures are smoothed unless the nearest-neighbour mode is set.
VS_API GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics);
VS_API GpStatus GdipDeleteGraphics(GpGraphics* graphics);
// Pixels are the only unit (UnitDisplay is the same on a screen).
VS_API GpStatus GdipSetPageUnit(GpGraphics* graphics, GpUnit unit);
VS_API GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
// The whole picture at its own size with its top-left at (x, y).
VS_API GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y);
// The whole picture scaled to the rectangle.
VS_API GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height);
// The source rectangle (pixels: `unit` UnitPixel) scaled to the destination one;
// a negative size mirrors. Image attributes and abort callbacks are not taken
// (NotImplemented).
VS_API GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height,
                                       INT sourceX, INT sourceY, INT sourceWidth, INT sourceHeight, GpUnit unit,
                                       const GpImageAttributes* attributes, DrawImageAbort callback,
                                       void* callbackData);
