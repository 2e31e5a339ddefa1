// What the processing tools' picture tests share: the skin loaded from the build's images folder,
// and a picture of a window's client area as the offscreen platform draws it.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "editor/kit/skin_images.h"
#include "testing/test_support.h"
#include "ui/gdiplus.h"
#include "ui/tests/ui_test_support.h"

namespace vs::effecthosttest {

class LoadedSkins {
 public:
  LoadedSkins() {
    Gdiplus::GdiplusStartupInput input;
    started_ = GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    loaded_ = started_ && skins_.Load(vs::testing::ProgramDir() + "/../images/");
    InitSkinColors();
  }
  ~LoadedSkins() {
    skins_.Unload();
    if (started_) GdiplusShutdown(token_);
  }
  bool Loaded() const { return loaded_; }

 private:
  SkinImageSet skins_;
  ULONG_PTR token_ = 0;
  bool started_ = false;
  bool loaded_ = false;
};

// The client area of `window` inside its top-level widget `top`.
inline QImage ClientShot(HWND top, HWND window) {
  vs::ui::testing::Pump();
  QWidget* widget = vs::ui::testing::TopLevelWidget(top);
  if (!widget) return {};
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT top_rect, client;
  GetWindowRect(top, &top_rect);
  GetClientRect(window, &client);
  const QRect area(origin.x - top_rect.left, origin.y - top_rect.top, client.right, client.bottom);
  widget->grab(area);
  vs::ui::testing::Pump();
  return widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace vs::effecthosttest
