/*
 * Keeps a memory context and its bitmap as a pair that is created, renewed and freed together.
 * Create starts from nothing, Reuse swaps only the context while the size is unchanged, and both
 * fall back to Release on failure.
 */
#include "editor/kit/offscreen_dc.h"

OffscreenDC::~OffscreenDC() { Release(); }

HDC OffscreenDC::Create(HDC target, const RECT& rect) {
  Release();
  if (!target || rect.right <= rect.left || rect.bottom <= rect.top || rect.right <= 0 || rect.bottom <= 0) {
    return nullptr;
  }
  dc_ = CreateCompatibleDC(target);
  if (!dc_) return nullptr;
  bitmap_ = CreateCompatibleBitmap(target, rect.right, rect.bottom);
  previous_ = bitmap_ ? SelectObject(dc_, bitmap_) : nullptr;
  if (!previous_) {
    Release();
    return nullptr;
  }
  size_ = SIZE{rect.right, rect.bottom};
  return dc_;
}

HDC OffscreenDC::Reuse(HDC target, const RECT& rect) {
  if (!dc_ || !target || size_.cx != rect.right || size_.cy != rect.bottom) return Create(target, rect);
  // A fresh context over the kept bitmap: nothing the last paint selected or clipped carries over.
  HDC fresh = CreateCompatibleDC(target);
  if (!fresh) return Create(target, rect);
  // A bitmap can be selected into only one context at a time, so it must leave the old one before
  // the fresh one takes it.
  SelectObject(dc_, previous_);
  DeleteDC(dc_);
  dc_ = fresh;
  previous_ = SelectObject(dc_, bitmap_);
  if (!previous_) {
    Release();
    return nullptr;
  }
  return dc_;
}

void OffscreenDC::Release() {
  if (dc_ && previous_) SelectObject(dc_, previous_);
  if (dc_) DeleteDC(dc_);
  if (bitmap_) DeleteObject(bitmap_);
  dc_ = nullptr;
  bitmap_ = nullptr;
  previous_ = nullptr;
  size_ = SIZE{};
}
