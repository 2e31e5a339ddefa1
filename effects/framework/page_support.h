// Two window helpers of the generator and effect pages: a bitmap resource drawn beside a control,
// and enabling every control that lies inside a rectangle.
#pragma once

#include "effects/framework/skin_control.h"
#include "ui/gdi.h"
#include "ui/window_functions.h"

// Draws bitmap resource `bitmapId` of `window`'s module (GWLP_HINSTANCE) into `dc` with SRCAND at
// the left edge of the window's client area, centred vertically (a negative offset when the area
// is lower than the bitmap). FALSE when the bitmap cannot be loaded.
BOOL DrawBitmapCentered(HWND window, HDC dc, int bitmapId);

// Enables or disables every descendant of `parent` whose window rectangle (screen coordinates)
// lies with all four corners inside the given rectangle grown by one pixel; an empty rectangle
// stands for the parent's own window rectangle. The enumeration's result.
BOOL EnableControlsInRect(HWND parent, BOOL enable, int left, int top, int right, int bottom);

// A static beside a radio button that shows one bitmap resource of the module, centred on its left
// edge, drawn with SRCAND over the static's own background.
class BitmapPad final : public vs::fx::SkinControl {
 public:
  explicit BitmapPad(int bitmapId) : bitmapId_(bitmapId) {}
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int bitmapId_;
};
