// Driving the modules' settings dialogs offscreen: a started UI, a host window for pages, pumping
// as a dialog's loop does, the text and selection of controls, and pictures compared with a
// reference image (VS_UPDATE_REFERENCE_IMAGES=1 writes the reference instead).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>

#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/gdi.h"
#include "ui/tests/ui_test_support.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"
#include "modules/wav_reader/tests/wave_test_support.h"

namespace dialog_test {

inline void Pump(HWND dialog) {
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::processEvents();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!dialog || !IsDialogMessage(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
  }
}

// A plain top-level window for settings pages to live in.
inline HWND MakeHost() {
  static bool registered = false;
  if (!registered) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "VsPageHost";
    RegisterClass(&wc);
    registered = true;
  }
  HWND host = CreateWindowEx(WS_EX_CONTROLPARENT, "VsPageHost", "Host", WS_OVERLAPPEDWINDOW, 0, 0, 600, 500,
                             nullptr, nullptr, nullptr, nullptr);
  ShowWindow(host, SW_SHOW);
  return host;
}

inline std::string Text(HWND dialog, int id) {
  char buffer[256] = {};
  GetDlgItemText(dialog, id, buffer, sizeof(buffer));
  return buffer;
}

inline int Selection(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0));
}

inline std::string SelectedText(HWND dialog, int id) {
  const auto at = SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0);
  if (at < 0) return {};
  char buffer[256] = {};
  SendDlgItemMessage(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

// Picks item `index` of a combo as the user does: selection, then CBN_SELCHANGE to the dialog.
inline void Choose(HWND dialog, int id, int index) {
  SendDlgItemMessage(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// A click on a button, as BN_CLICKED after the button took it.
inline void Click(HWND dialog, int id) {
  SendDlgItemMessage(dialog, id, BM_CLICK, 0, 0);
}

// Whether an answer is the default handling's: the system's brush colour and text colour.
#define EXPECT_DEFAULT_COLOUR(dialog, message, id)                                             \
  do {                                                                                         \
    const dialog_test::ColourAnswer asked = dialog_test::AskColour(dialog, message, id);       \
    const dialog_test::ColourAnswer plain = dialog_test::DefaultColour(dialog, message, id);   \
    EXPECT_EQ(dialog_test::BrushColour(asked.brush), dialog_test::BrushColour(plain.brush));   \
    EXPECT_EQ(asked.text, plain.text);                                                         \
  } while (0)

// What the dialog answers to a colour message for control `id`, with the text colour it set.
struct ColourAnswer {
  HBRUSH brush;
  COLORREF text;
};
inline ColourAnswer AskColour(HWND dialog, UINT message, int id) {
  HDC dc = GetDC(dialog);
  SetTextColor(dc, RGB(1, 2, 3));
  HWND control = id ? GetDlgItem(dialog, id) : dialog;
  const auto answer = SendMessage(dialog, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
  ColourAnswer out{reinterpret_cast<HBRUSH>(answer), GetTextColor(dc)};
  ReleaseDC(dialog, dc);
  return out;
}

// What the dialog's default handling answers to the same message (the system's colours).
inline ColourAnswer DefaultColour(HWND dialog, UINT message, int id) {
  HDC dc = GetDC(dialog);
  SetTextColor(dc, RGB(1, 2, 3));
  HWND control = id ? GetDlgItem(dialog, id) : dialog;
  const auto answer = DefDlgProc(dialog, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
  ColourAnswer out{reinterpret_cast<HBRUSH>(answer), GetTextColor(dc)};
  ReleaseDC(dialog, dc);
  return out;
}

inline COLORREF BrushColour(HBRUSH brush) {
  LOGBRUSH logical{};
  GetObject(brush, sizeof(logical), &logical);
  return logical.lbColor;
}

// Runs `show`, which shows a modal dialog, and `script` inside the dialog's loop once the active
// window has control `probe`; the script must end the dialog. Answers what `show` answered.
inline long RunModal(const std::function<long()>& show, int probe, const std::function<void(HWND)>& script,
                     bool* ran = nullptr) {
  bool done = false;
  std::function<void()> attempt;
  attempt = [&] {
    HWND dialog = GetActiveWindow();
    if (!dialog || !GetDlgItem(dialog, probe)) {
      QTimer::singleShot(5, attempt);
      return;
    }
    Pump(dialog);
    done = true;
    script(dialog);
  };
  QTimer::singleShot(0, attempt);
  const long result = show();
  if (ran) *ran = done;
  return result;
}

// The window's client area as shown.
inline QImage Picture(HWND window) {
  SetFocus(nullptr);  // no caret in the picture
  Pump(window);
  QWidget* widget = vs::ui::WidgetOfWindow(window);
  if (!widget) return {};
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT frame, client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  const QRect area(origin.x - frame.left, origin.y - frame.top, client.right, client.bottom);
  widget->grab(area);
  Pump(window);
  return widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

using vs::ui::testing::Difference;

// `name` is the reference image's file name in `folder`; a failing picture is kept beside the test
// run as <name>_actual.png.
inline void CompareWithReference(const QImage& shot, const std::string& folder, const std::string& name,
                                 double tolerance = 0.01) {
  vs::ui::testing::CompareWithReference(shot, QString::fromStdString(folder + "/" + name + ".png"),
                                        QString::fromStdString(name + "_actual.png"), tolerance);
}

// A writer's settings page for the tests to open in a host window: the writer made as `writerId`,
// its page and the page's settings container, released in reverse order with the windows first.
class WriterPageTest : public ::testing::Test {
 protected:
  void SetUpPage(const char (&writerId)[9]) {
    ASSERT_TRUE(vs::ui::StartUi());
    writer_ = streams_.Create<IStreamObject>(writerId);
    ASSERT_NE(writer_, nullptr);
    page_ = wave_test::Query<IWriterSettingsPage>(writer_, "VNSTNG  ");
    ASSERT_NE(page_, nullptr);
    IStreamObject* settings = nullptr;
    ASSERT_EQ(page_->GetSettings(&settings), S_OK);
    container_ = wave_test::Query<IStreamAttributes>(settings, "VNATTR  ");
    settings->Release();
    host_ = MakeHost();
  }
  void TearDown() override {
    if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
    if (host_) DestroyWindow(host_);
    if (container_) container_->Release();
    if (page_) page_->Release();
    if (writer_) writer_->Release();
    vs::ui::StopUi();
  }
  // Opens the page at `rectangle` in the host and shows it.
  void OpenAt(const LONG (&rectangle)[4]) {
    dialog_ = page_->CreatePage(host_, rectangle, 0, 0);
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    Pump(dialog_);
  }

  wave_test::Streams streams_;
  IStreamObject* writer_ = nullptr;
  IWriterSettingsPage* page_ = nullptr;
  IStreamAttributes* container_ = nullptr;
  HWND host_ = nullptr;
  HWND dialog_ = nullptr;
};

}  // namespace dialog_test
