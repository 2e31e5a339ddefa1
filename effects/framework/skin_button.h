// Paints the owner-drawn push buttons of a page from the two button faces over the page background.
// Attached to no window; a SkinControl so that the picture layer runs while it holds its faces.
#pragma once

#include "effects/framework/skin_control.h"
#include "effects/framework/skin_image.h"
#include "ui/controls.h"

namespace vs::fx {

class SkinButton : public SkinControl {
 public:
  SkinButton();
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    return CallOldWndProc(window, message, wParam, lParam);
  }
  // WM_DRAWITEM of button `id` of `dialog`; `background` (or null) shows through the face's corners.
  void DrawItem(HWND dialog, int id, const DRAWITEMSTRUCT* item, HBITMAP background);

 private:
  SkinImage up_, down_;
};

}  // namespace vs::fx
