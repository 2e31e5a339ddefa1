// The splash shown while the program starts: the skin's "SPLASH" picture in a popup tool window that
// closes itself 10 seconds after it is shown, 2 seconds after the last bring-to-top, or when
// start-up ends.
#pragma once

#include <memory>

#include "editor/kit/skin_image.h"
#include "ui/framework/wnd.h"

class SplashWnd : public CWnd {
 public:
  static constexpr UINT_PTR kTimer = 1;
  static constexpr UINT kShowMs = 10000;
  static constexpr UINT kKeepMs = 2000;

  explicit SplashWnd(std::unique_ptr<SkinImage> image);
  ~SplashWnd() override;
  BOOL CreateFor(CWnd* parent);

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  void OnTimer(UINT_PTR id);
  void PostNcDestroy() override;

 private:
  std::unique_ptr<SkinImage> image_;

  DECLARE_MESSAGE_MAP()
};

// Start-up passes the command line's show-splash choice; off by default.
void EnableSplash(bool enable);
// Shows the splash once, from the images folder; nothing when disabled, already shown, or the picture
// is missing.
void ShowSplash(CWnd* parent, const std::string& imagesFolder);
// 1 closes the splash; 0 brings it to the top, repaints it and gives it 2 more seconds.
void KeepSplashOnTop(BOOL close);
// The splash window while one is shown.
SplashWnd* CurrentSplash();
