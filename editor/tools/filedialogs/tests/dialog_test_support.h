// Running the file dialogs modally offscreen: a script runs once the dialog is up, and drives the
// standard dialog's controls as a user would.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "editor/document/tests/road_fixture.h"
#include "ui/controls.h"
#include "ui/file_dialog.h"

namespace filedialogs_test {

// The dialog with a script that runs from its event loop once the standard dialog is ready.
template <class Dialog>
class Scripted : public Dialog {
 public:
  using Dialog::Dialog;
  std::function<void(Scripted&)> script;
  HWND Standard() const { return this->GetStandardDialog(); }

 protected:
  void OnInitDone() override {
    Dialog::OnInitDone();
    if (script) QTimer::singleShot(0, [this] { script(*this); });
  }
};

inline std::vector<std::string> ListItems(HWND standard) {
  HWND list = GetDlgItem(standard, lst1);
  std::vector<std::string> items;
  const LRESULT count = SendMessage(list, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    char text[512] = {};
    SendMessage(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

// Moves the cursor to `name` in the folder's list; false when it is not listed.
inline bool Select(HWND standard, const std::string& name) {
  HWND list = GetDlgItem(standard, lst1);
  const std::vector<std::string> items = ListItems(standard);
  const auto at = std::find(items.begin(), items.end(), name);
  if (at == items.end()) return false;
  const WPARAM index = static_cast<WPARAM>(at - items.begin());
  if (GetWindowLong(list, GWL_STYLE) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) {
    SendMessage(list, LB_SETSEL, FALSE, -1);
    SendMessage(list, LB_SETSEL, TRUE, static_cast<LPARAM>(index));
  }
  SendMessage(list, LB_SETCURSEL, index, 0);
  SendMessage(standard, WM_COMMAND, MAKEWPARAM(lst1, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  return true;
}

// Chooses filter entry `index` (from 1).
inline void ChooseType(HWND standard, DWORD index) {
  HWND types = GetDlgItem(standard, cmb1);
  SendMessage(types, CB_SETCURSEL, index - 1, 0);
  SendMessage(standard, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
}

inline void Press(HWND window, int id) {
  SendMessage(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

// A click on a check box: it toggles and tells its dialog.
inline void Click(HWND window, int id) { SendMessage(GetDlgItem(window, id), BM_CLICK, 0, 0); }

inline std::string Text(HWND window, int id) {
  char text[2048] = {};
  GetDlgItemText(window, id, text, sizeof(text));
  return text;
}

inline bool Shown(HWND window, int id) { return (GetWindowLong(GetDlgItem(window, id), GWL_STYLE) & WS_VISIBLE) != 0; }
inline bool Enabled(HWND window, int id) { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; }
inline bool Checked(HWND window, int id) { return IsDlgButtonChecked(window, id) == BST_CHECKED; }

// The window messages waiting, then Qt's events.
inline void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  QCoreApplication::processEvents();
}

// Pumps until `done` answers true or `ms` pass; the answer.
inline bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    Pump();
    QThread::msleep(5);
  }
  return true;
}

// The picture of a window and its children.
inline QImage Shot(HWND hwnd) {
  QWidget* widget = vs::ui::WidgetOfWindow(hwnd);
  if (!widget) return {};
  widget->grab();
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace filedialogs_test
