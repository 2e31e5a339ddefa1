// One picture of the skin, or any picture a skinned control loads from a file: decoded once, drawn
// whole, in part, tiled or scaled onto device contexts.
#pragma once

#include <memory>
#include <string>

#include "ui/framework/gdi_wrappers.h"
#include "ui/gdiplus_classes.h"

// The decoded picture and the status of the last failing call on it (Ok when none failed).
class GdiPlusImage {
 public:
  explicit GdiPlusImage(std::unique_ptr<Gdiplus::Bitmap> bitmap) : bitmap_(std::move(bitmap)) {}
  Gdiplus::Bitmap* Bitmap() const { return bitmap_.get(); }
  Gdiplus::Status LastStatus() const { return status_; }
  // Keeps a failure; answers whether the call succeeded.
  bool Keep(Gdiplus::Status status) {
    if (status != Gdiplus::Ok) status_ = status;
    return status == Gdiplus::Ok;
  }

 private:
  std::unique_ptr<Gdiplus::Bitmap> bitmap_;
  Gdiplus::Status status_ = Gdiplus::Ok;
};

class SkinImage {
 public:
  // Loads `path` + ".png", else `path` + ".bmp"; a missing or undecodable file leaves it empty.
  explicit SkinImage(const std::string& pathWithoutExtension);
  explicit SkinImage(std::unique_ptr<Gdiplus::Bitmap> bitmap);
  ~SkinImage();
  SkinImage(const SkinImage&) = delete;
  SkinImage& operator=(const SkinImage&) = delete;

  bool IsLoaded() const { return image_ != nullptr; }
  GdiPlusImage* Image() const { return image_.get(); }
  // (0, 0) when empty.
  SIZE GetSize() const;

  // Each draws nothing on a null context, an empty image or an empty rectangle. Part and region
  // copies are never scaled; a source beyond the picture is cut to it.
  void Draw(HDC dc, int x, int y) const;
  void DrawPart(HDC dc, int left, int top, int right, int bottom, int sourceX, int sourceY) const;
  void DrawRegion(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height) const;
  // Repeats the picture from the top-left corner; the last column and row are cut, not squeezed.
  void DrawTiled(HDC dc, int left, int top, int right, int bottom) const;
  void DrawStretched(HDC dc, int left, int top, int right, int bottom) const;
  void Draw(CDC* dc, int x, int y) const { Draw(Hdc(dc), x, y); }
  void DrawPart(CDC* dc, int l, int t, int r, int b, int sx, int sy) const { DrawPart(Hdc(dc), l, t, r, b, sx, sy); }
  void DrawRegion(CDC* dc, int x, int y, int sx, int sy, int w, int h) const { DrawRegion(Hdc(dc), x, y, sx, sy, w, h); }
  void DrawTiled(CDC* dc, int l, int t, int r, int b) const { DrawTiled(Hdc(dc), l, t, r, b); }
  void DrawStretched(CDC* dc, int l, int t, int r, int b) const { DrawStretched(Hdc(dc), l, t, r, b); }

  // A new image holding a copy of the rectangle, or null for an empty rectangle or a failure.
  std::unique_ptr<SkinImage> CloneArea(const RECT& area) const;

 private:
  static HDC Hdc(CDC* dc) { return dc ? dc->GetSafeHdc() : nullptr; }
  // Source (sx, sy, w, h) unscaled at (x, y), cut to the picture.
  void Copy(HDC dc, int x, int y, int sx, int sy, int w, int h) const;
  std::unique_ptr<GdiPlusImage> image_;
};

// Width and height of a drawing bitmap; (0, 0) for null.
SIZE GetBitmapSize(HBITMAP bitmap);
