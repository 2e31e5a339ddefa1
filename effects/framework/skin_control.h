// The base of every skinned control: it takes over a window of the page's dialog by replacing its
// window procedure, and keeps the picture layer running while any control of the plug-in lives
// (the first control starts it, the last one shuts it down), so controls precede every image load.
#pragma once

#include "ui/window_functions.h"

namespace vs::fx {

class SkinControl {
 public:
  SkinControl();
  virtual ~SkinControl();
  SkinControl(const SkinControl&) = delete;
  SkinControl& operator=(const SkinControl&) = delete;

  // FALSE when the window does not exist or already belongs to a control (its user data is set);
  // otherwise the window's messages come to WindowProc from now on.
  virtual BOOL Attach(HWND window);
  // Gives the window its own procedure back.
  virtual void Detach();
  virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

  HWND Window() const { return window_; }
  // Live controls of this plug-in.
  static int LiveCount();

 protected:
  LRESULT CallOldWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  WNDPROC oldProc_ = nullptr;
};

}  // namespace vs::fx
