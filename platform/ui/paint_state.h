// What the paint functions share with the window widgets (inside the layer only).
#pragma once

#include <QRegion>

#include "ui/paint.h"

namespace vs::ui {

class WindowPeer;

class PaintState {
 public:
  // Qt paints the widget: `region` (widget coordinates) joins the update region, then the window
  // gets WM_NCPAINT and WM_PAINT as needed.
  static void Painted(WindowPeer* peer, const QRegion& region);
  // Adds `area` (client coordinates) to the update region and asks Qt to paint it.
  static void Invalidate(WindowPeer* peer, const QRect& area, bool erase);
  static PaintHook& Hook();
};

}  // namespace vs::ui
