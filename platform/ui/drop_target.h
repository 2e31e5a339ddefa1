// Files dropped on a window that accepts them (inside the layer only).
#pragma once

class QEvent;

namespace vs::ui {

class WindowPeer;

class DropTarget {
 public:
  // Handles Qt's drag-and-drop events for a window with WS_EX_ACCEPTFILES; false when not its business.
  static bool Handle(WindowPeer* peer, QEvent* event);
};

}  // namespace vs::ui
