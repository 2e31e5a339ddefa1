/*
 * Subclasses a window: its user data points to the control, and a shared static procedure uses
 * that pointer to reach the virtual WindowProc. A live count starts GDI+ with the first control
 * and stops it with the last. As this is a base class, image members of a derived control are made
 * after the start and released before the shutdown.
 */
#include "effects/framework/skin_control.h"

#include "ui/gdiplus.h"

namespace vs::fx {

namespace {

// One per plug-in: the framework is linked into each plug-in with its symbols hidden.
int gLive = 0;
ULONG_PTR gToken = 0;

}  // namespace

SkinControl::SkinControl() {
  if (gLive++ == 0) {
    GdiplusStartupInput input;
    if (GdiplusStartup(&gToken, &input, nullptr) != Gdiplus::Ok) gToken = 0;
  }
}

SkinControl::~SkinControl() {
  SkinControl::Detach();
  if (--gLive == 0 && gToken) {
    GdiplusShutdown(gToken);
    gToken = 0;
  }
}

int SkinControl::LiveCount() { return gLive; }

BOOL SkinControl::Attach(HWND window) {
  if (!window || !IsWindow(window) || GetWindowLongPtr(window, GWLP_USERDATA) != 0) return FALSE;
  window_ = window;
  // The pointer goes in before the procedure is swapped, so StaticWndProc finds its control from
  // the first message on.
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  oldProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SkinControl::StaticWndProc)));
  return TRUE;
}

void SkinControl::Detach() {
  if (!window_) return;
  if (IsWindow(window_)) {
    SetWindowLongPtr(window_, GWLP_USERDATA, 0);
    SetWindowLongPtr(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc_));
  }
  window_ = nullptr;
  oldProc_ = nullptr;
}

LRESULT SkinControl::CallOldWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return oldProc_ ? CallWindowProc(oldProc_, window, message, wParam, lParam)
                  : DefWindowProc(window, message, wParam, lParam);
}

LRESULT SkinControl::StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = reinterpret_cast<SkinControl*>(GetWindowLongPtr(window, GWLP_USERDATA));
  if (!control) return DefWindowProc(window, message, wParam, lParam);
  // The window is going: its own procedure sees the end, the control lets go first.
  if (message == WM_NCDESTROY) {
    // Detach clears oldProc_, so it is saved here for the final call.
    WNDPROC old = control->oldProc_;
    control->Detach();
    return old ? CallWindowProc(old, window, message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
  }
  return control->WindowProc(window, message, wParam, lParam);
}

}  // namespace vs::fx
