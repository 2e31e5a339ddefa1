// A started UI, windows whose procedures record what they receive, a pump, pictures compared with
// their reference images, and a display of the test's own for the cases under Xvfb.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"

namespace vs::ui::testing {

struct Event {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// What every test window received, and per-window handlers that answer before DefWindowProc.
struct Journal {
  std::vector<Event> events;
  std::map<HWND, std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>> handlers;
  // Messages worth checking; painting and placement chatter is left out unless asked for.
  std::vector<UINT> watched;

  static Journal& Instance() {
    static Journal journal;
    return journal;
  }
  std::vector<Event> Take() {
    auto out = std::move(events);
    events.clear();
    return out;
  }
};

inline LRESULT JournalProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& journal = Journal::Instance();
  for (UINT watched : journal.watched) {
    if (watched == message) {
      journal.events.push_back({hwnd, message, wParam, lParam});
      break;
    }
  }
  if (auto it = journal.handlers.find(hwnd); it != journal.handlers.end()) {
    LRESULT result = 0;
    if (it->second(hwnd, message, wParam, lParam, &result)) return result;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

inline const char* JournalClass(UINT style) {
  static std::map<UINT, std::string> names;
  auto& name = names[style];
  if (name.empty()) {
    name = "VsUiJournal" + std::to_string(style);
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = &JournalProc;
    wc.lpszClassName = name.c_str();
    RegisterClass(&wc);
  }
  return name.c_str();
}

// Takes every waiting Qt event and message, several rounds so that replies settle.
inline void Pump() {
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::processEvents();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
}

// The widget of a visible top-level window (found by its place on the screen).
inline QWidget* TopLevelWidget(HWND hwnd) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->geometry() == QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)) return w;
  }
  return nullptr;
}

// A point in a window's client area as a position in its top-level widget.
inline QPoint InTopLevel(HWND top, HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  RECT r;
  GetWindowRect(top, &r);
  return QPoint(p.x - r.left, p.y - r.top);
}

// A mouse event at a position of a top-level widget, put into Qt's queue for `target` (by default the
// widget under it), as the window system's input waits there until Qt's loop runs (QTest would
// deliver it at once).
inline void PostMouseEvent(QWidget* top, const QPoint& at, QEvent::Type type, Qt::MouseButton button,
                           Qt::MouseButtons held, QWidget* target = nullptr) {
  if (!target) target = top->childAt(at) ? top->childAt(at) : top;
  QCoreApplication::postEvent(target, new QMouseEvent(type, target->mapFrom(top, at), top->mapToGlobal(at), button, held,
                                                      Qt::NoModifier));
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartUi());
    Journal::Instance().events.clear();
    Journal::Instance().watched.clear();
    Journal::Instance().handlers.clear();
  }
  void TearDown() override {
    for (HWND hwnd : windows_) {
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    Journal::Instance().handlers.clear();
    StopUi();
  }
  HWND Create(UINT classStyle, DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, DWORD exStyle = 0) {
    HWND hwnd = CreateWindowEx(exStyle, JournalClass(classStyle), "test", style, x, y, cx, cy, parent, nullptr,
                               nullptr, nullptr);
    if (hwnd) windows_.push_back(hwnd);
    return hwnd;
  }

 private:
  std::vector<HWND> windows_;
};

// The share of pixels that differ by more than `channel` in any colour channel.
inline double Difference(const QImage& a, const QImage& b, int channel) {
  if (a.size() != b.size()) return 1.0;
  long long off = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > channel || std::abs(qGreen(p) - qGreen(q)) > channel ||
          std::abs(qBlue(p) - qBlue(q)) > channel) {
        ++off;
      }
    }
  }
  return static_cast<double>(off) / (a.width() * a.height());
}

// Compares `shot` with the reference image at `reference`; a failing picture is kept in the working
// folder as `actual`. VS_UPDATE_REFERENCE_IMAGES=1 writes the reference instead.
inline void CompareWithReference(const QImage& shot, const QString& reference, const QString& actual, double tolerance) {
  ASSERT_FALSE(shot.isNull());
  if (std::getenv("VS_UPDATE_REFERENCE_IMAGES")) {
    ASSERT_TRUE(shot.save(reference));
    GTEST_SKIP() << "reference image written";
  }
  QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << reference.toStdString();
  expected = expected.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), expected.size());
  const double diff = Difference(shot, expected, 40);
  if (diff > tolerance) shot.save(QDir::currentPath() + "/" + actual);
  EXPECT_LE(diff, tolerance) << "the picture taken is " << actual.toStdString()
                             << " in the working folder; after a deliberate change of the look, run once with "
                                "VS_UPDATE_REFERENCE_IMAGES=1";
}

// Starts a display of its own with Xvfb and runs this test program's cases of `filter` in a child on
// it with the xcb platform and VS_XCB_CHILD set; the child's exit code, or -1 when no display came.
inline int RunOnXvfb(const char* filter) { return vs::testing::RunOnXvfb(filter); }

}  // namespace vs::ui::testing
