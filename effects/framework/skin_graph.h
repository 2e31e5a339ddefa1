// The graph window skeleton on which an effect draws its own curve, and a guard that puts a device
// context's clip region back.
#pragma once

#include <functional>

#include "effects/framework/skin_control.h"
#include "ui/gdi.h"

namespace vs::fx {

// A skinned control without pictures: on WM_PAINT it runs OnPaint, then every message (WM_PAINT
// too) goes on to the window's own procedure.
class SkinGraph : public SkinControl {
 public:
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  // The effect's drawing: begin painting, draw, end painting.
  virtual void OnPaint(HWND window) {}
  // Paints `window` through a memory bitmap of its client size, the paint rectangle filled with the
  // button face first, so that the window never shows a half-drawn graph; without the bitmap it
  // draws straight into the window.
  static void PaintBuffered(HWND window, const std::function<void(HDC dc, const RECT& client)>& draw);
};

// Holds the clip region to put back into a device context (null: no clip region); the destructor
// puts it back unless Restore already did. The region is never deleted here.
class ClipRegionGuard {
 public:
  ClipRegionGuard(HDC dc, HRGN region) : dc_(dc), region_(region) {}
  ~ClipRegionGuard() { Restore(); }
  ClipRegionGuard(const ClipRegionGuard&) = delete;
  ClipRegionGuard& operator=(const ClipRegionGuard&) = delete;

  void Restore() {
    if (!held_) return;
    SelectClipRgn(dc_, region_);
    held_ = false;
    region_ = nullptr;
  }

 private:
  HDC dc_;
  HRGN region_;
  bool held_ = true;
};

}  // namespace vs::fx
