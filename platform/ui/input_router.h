// Turns Qt's input events of a window's widget into the window messages, in the platform's order:
// WM_NCHITTEST, WM_MOUSEACTIVATE on a press of any window but the active one, WM_SETCURSOR, then the mouse
// message posted to the queue; keys to the focus window.
#pragma once

class QMouseEvent;
class QWheelEvent;
class QKeyEvent;

namespace vs::ui {

class WindowPeer;

class InputRouter {
 public:
  static void Mouse(WindowPeer* peer, QMouseEvent* event);
  static void Wheel(WindowPeer* peer, QWheelEvent* event);
  static void Key(WindowPeer* peer, QKeyEvent* event);
};

// The virtual key of a Qt key, 0 for none.
int VirtualKeyOf(int qtKey, bool keypad);

}  // namespace vs::ui
