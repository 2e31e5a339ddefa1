// A started UI, windows whose procedures record what they receive, and a pump for the tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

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

}  // namespace vs::ui::testing
