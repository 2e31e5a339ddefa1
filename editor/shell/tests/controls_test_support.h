// What the control tests share: a visible parent whose messages the journal keeps, the layer's
// mouse input on a child's client point, and pumps that wait for a message rather than for time.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <chrono>
#include <functional>

#include "shell_test_support.h"
#include "ui/framework/wnd.h"

namespace controls_test {

using vs::ui::testing::Event;
using vs::ui::testing::Journal;

// A mouse event at client point (x, y) of `hwnd` (inside top-level window `top`), handed to the
// widget under it as the window system's input is; the layer turns it into queued messages.
inline void SendMouse(HWND top, HWND hwnd, int x, int y, QEvent::Type type, Qt::MouseButton button,
                      Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* widget = vs::ui::testing::TopLevelWidget(top);
  ASSERT_TRUE(widget);
  const QPoint at = vs::ui::testing::InTopLevel(top, hwnd, x, y);
  QWidget* target = widget->childAt(at) ? widget->childAt(at) : widget;
  QMouseEvent event(type, target->mapFrom(widget, at), widget->mapToGlobal(at), button, held, modifiers);
  QApplication::sendEvent(target, &event);
}

// Pumps until `done` holds; false after a generous bound (a stuck test, not a timing check).
inline bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    vs::ui::testing::Pump();
  }
  return true;
}

class ControlsTest : public vs::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    parent_ = Create(CS_DBLCLKS, WS_POPUP | WS_VISIBLE, 40, 40, 400, 300);
    ASSERT_TRUE(parent_);
    Pump();
  }

  HWND Child(const char* cls, DWORD style, int x, int y, int w, int h, int id = 0, HWND parent = nullptr) {
    return CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent ? parent : parent_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }

  void Mouse(HWND hwnd, int x, int y, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    SendMouse(parent_, hwnd, x, y, type, button, held, modifiers);
  }
  // Runs `f` once the next nested loop (a drag) waits for input.
  static void WhenWaiting(std::function<void()> f) { QTimer::singleShot(0, std::move(f)); }
  void Press(HWND hwnd, int x, int y) { Mouse(hwnd, x, y, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton); }
  void Drag(HWND hwnd, int x, int y) { Mouse(hwnd, x, y, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton); }
  void Release(HWND hwnd, int x, int y) { Mouse(hwnd, x, y, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton); }
  void Key(int qtKey) {
    QWidget* top = vs::ui::testing::TopLevelWidget(parent_);
    ASSERT_TRUE(top);
    QCoreApplication::postEvent(top, new QKeyEvent(QEvent::KeyPress, qtKey, Qt::NoModifier));
    QCoreApplication::postEvent(top, new QKeyEvent(QEvent::KeyRelease, qtKey, Qt::NoModifier));
  }

  static void Pump() { vs::ui::testing::Pump(); }

  // The parent's WM_HSCROLL messages so far, as (code, position).
  std::vector<std::pair<int, int>> Scrolls() {
    std::vector<std::pair<int, int>> out;
    for (const Event& e : Journal::Instance().events) {
      if (e.hwnd == parent_ && e.message == WM_HSCROLL) out.emplace_back(LOWORD(e.wParam), HIWORD(e.wParam));
    }
    return out;
  }

  // The pixels of a child window as the screen shows them.
  QImage Shot(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    Pump();
    QWidget* top = vs::ui::testing::TopLevelWidget(parent_);
    RECT r{}, p{};
    if (!top || !GetWindowRect(hwnd, &r) || !GetWindowRect(parent_, &p)) return {};
    return top->grab(QRect(r.left - p.left, r.top - p.top, r.right - r.left, r.bottom - r.top))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  HWND parent_ = nullptr;
};

}  // namespace controls_test
