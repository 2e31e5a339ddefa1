// A frame's menu bar: laid out and drawn in the band above the client area, and run when a click,
// Alt or F10 opens it.
#pragma once

#include <QRect>
#include <vector>

#include "ui/menus.h"

class QPainter;

namespace vs::ui {

class WindowPeer;

// A frame whose maximized MDI child lends the bar its minimize, restore and close boxes, drawn at
// the bar's right end; null takes them away.
VS_PLATFORM_API void SetMenuBarChildBoxes(HWND frame, HWND child);

class MenuBar {
 public:
  // The bar of the frame's current menu; empty when it has none.
  explicit MenuBar(WindowPeer* peer);

  bool Present() const { return menu_ != nullptr; }
  // The band in the widget's coordinates.
  QRect Band() const { return band_; }
  // The item under a screen point, or -1.
  int ItemAt(const QPoint& screen) const;
  // The child's system command of the box under a screen point, or 0.
  WPARAM BoxAt(const QPoint& screen) const;
  HWND BoxesChild() const { return boxesChild_; }
  // The boxes in the widget's coordinates: minimize, restore, close (empty without a child).
  const std::vector<QRect>& Boxes() const { return boxes_; }
  // The item whose mnemonic is `key` (case-blind), or -1.
  int ItemForMnemonic(char16_t key) const;
  void Paint(QPainter& painter) const;
  // WM_INITMENU, then the item's pop-up (Left/Right move along the bar), posting WM_COMMAND for the choice.
  void Run(int index) const;

 private:
  WindowPeer* peer_;
  HMENU menu_ = nullptr;
  QRect band_;
  std::vector<QRect> items_;
  HWND boxesChild_ = nullptr;
  std::vector<QRect> boxes_;
};

}  // namespace vs::ui
