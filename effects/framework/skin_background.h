// The page background: a bitmap of the dialog's client size built from the two gradient bands,
// and the pattern brush the page answers WM_CTLCOLOR* with. Attached to no window.
#pragma once

#include "effects/framework/skin_control.h"
#include "effects/framework/skin_image.h"

namespace vs::fx {

class SkinBackground : public SkinControl {
 public:
  SkinBackground();
  ~SkinBackground() override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    return CallOldWndProc(window, message, wParam, lParam);
  }
  // The bitmap for `window`'s client size, rebuilt when the size differs from the last one asked
  // for; null when it cannot be made. An empty client area keeps what there is.
  HBITMAP GetBitmap(HWND window);
  HBRUSH Brush() const { return brush_; }

 private:
  void Free();

  SkinImage top_, bottom_;
  HBITMAP bitmap_ = nullptr;
  HBRUSH brush_ = nullptr;
};

}  // namespace vs::fx
