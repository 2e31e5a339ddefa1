// Scripted input for modal loops: mouse moves, button releases and keys fed to a window one at a
// time, each on the GUI thread's next PeekMessage turn, so that a loop polling the pointer sees
// every step in order (GetCursorPos and GetKeyState follow them). Posting them all at once would
// let one Qt turn deliver the lot, and the loop would read only the last position.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <deque>
#include <functional>

#include "ui/peek_turn_hook.h"
#include "ui/tests/ui_test_support.h"
#include "ui/window_functions.h"

namespace vs::ui::testing {

class ScriptedInput {
 public:
  // Steps go to `hwnd`; points are in its client coordinates.
  explicit ScriptedInput(HWND hwnd) : hwnd_(hwnd) {
    HWND top = hwnd;
    while (GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
    top_ = TopLevelWidget(top);
    topHwnd_ = top;
    SetPeekTurnHook([this] { Next(); });
  }
  ~ScriptedInput() { SetPeekTurnHook({}); }
  ScriptedInput(const ScriptedInput&) = delete;
  ScriptedInput& operator=(const ScriptedInput&) = delete;

  ScriptedInput& Move(int x, int y, Qt::MouseButtons held = Qt::LeftButton) {
    return Mouse(QEvent::MouseMove, x, y, Qt::NoButton, held);
  }
  ScriptedInput& Release(int x, int y, Qt::MouseButton button = Qt::LeftButton) {
    return Mouse(QEvent::MouseButtonRelease, x, y, button, Qt::NoButton);
  }
  ScriptedInput& Key(int key) {
    steps_.push_back([this, key] {
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : top_;
      QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
      QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    });
    return *this;
  }
  // The keyboard modifiers held during the mouse steps that follow.
  ScriptedInput& Hold(Qt::KeyboardModifiers held) {
    steps_.push_back([this, held] { held_ = held; });
    return *this;
  }
  // Any other step, such as taking the capture away.
  ScriptedInput& Do(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  bool Done() const { return steps_.empty(); }

 private:
  ScriptedInput& Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held) {
    steps_.push_back([this, type, x, y, button, held] {
      POINT at{x, y};
      ::ClientToScreen(hwnd_, &at);
      RECT t{};
      ::GetWindowRect(topHwnd_, &t);
      const QPoint inTop(at.x - t.left, at.y - t.top);
      QWidget* target = top_->childAt(inTop) ? top_->childAt(inTop) : top_;
      QCoreApplication::postEvent(target, new QMouseEvent(type, QPointF(target->mapFrom(top_, inTop)),
                                                          QPointF(top_->mapToGlobal(inTop)), button, held, held_));
    });
    return *this;
  }
  void Next() {
    if (steps_.empty()) return;
    auto step = std::move(steps_.front());
    steps_.pop_front();
    step();
  }

  HWND hwnd_;
  HWND topHwnd_ = nullptr;
  QWidget* top_ = nullptr;
  Qt::KeyboardModifiers held_ = Qt::NoModifier;
  std::deque<std::function<void()>> steps_;
};

}  // namespace vs::ui::testing
