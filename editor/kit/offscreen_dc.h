// A memory device context with a compatible bitmap selected, for painting without flicker: the
// owner draws into it and copies the result to the screen in one block transfer.
#pragma once

#include "ui/gdi.h"

class OffscreenDC {
 public:
  OffscreenDC() = default;
  virtual ~OffscreenDC();
  OffscreenDC(const OffscreenDC&) = delete;
  OffscreenDC& operator=(const OffscreenDC&) = delete;

  // A context of rectangle right x bottom pixels compatible with `target` (callers pass a rectangle
  // at 0, 0); null for a missing target, an empty rectangle or a failure.
  virtual HDC Create(HDC target, const RECT& rect);
  // As Create, but the context made last is kept while the size stays: for an owner that paints
  // every pixel it copies out, on every paint, so the old pixels never show.
  HDC Reuse(HDC target, const RECT& rect);
  HDC Dc() const { return dc_; }
  HBITMAP Bitmap() const { return bitmap_; }

 private:
  void Release();
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  SIZE size_{};
};
