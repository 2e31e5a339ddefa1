// A static control whose window procedure was replaced, as skinned controls do: it gets the mouse
// through that procedure, keeps the capture across its own drag loop, shows what it paints, takes
// the focus and its keys, and the dialog shows a pattern brush behind its controls; F1 asks for help.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <vector>

#include "kernel/modules.h"
#include "kernel/resources.h"
#include "subclass_test.h"
#include "ui/controls.h"
#include "ui/cursors.h"
#include "ui/dialogs.h"
#include "ui/help.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"

namespace {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

std::vector<Seen> gSeen;
WNDPROC gOld = nullptr;
// What the replaced procedure does besides recording.
bool gPaints = false;
bool gDrags = false;
std::vector<POINT> gDragMoves;
// Moves the mouse on once the drag loop runs.
std::function<void()> gOnDrag;
HCURSOR gCursor = nullptr;
// The key message the dialog manager asked about last.
MSG gAskedFor{};

bool Watched(UINT m) {
  switch (m) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MOUSEMOVE: case WM_MOUSEWHEEL: case WM_SETCURSOR: case WM_GETDLGCODE: case WM_KEYDOWN:
    case WM_SETFOCUS:
      return true;
    default:
      return false;
  }
}

// The drag of a skinned slider: capture, then its own peek loop until the button comes up.
void DragLoop(HWND hwnd) {
  SetCapture(hwnd);
  if (gOnDrag) QTimer::singleShot(0, gOnDrag);
  MSG msg;
  bool released = false;
  // Bounded, so that a lost release fails the test instead of hanging it.
  for (int idle = 0; !released && GetCapture() == hwnd && idle < 50;) {
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      ++idle;
      continue;
    }
    if (msg.hwnd == hwnd && msg.message == WM_MOUSEMOVE) {
      gDragMoves.push_back({GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)});
    }
    released = msg.message == WM_LBUTTONUP;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  ReleaseCapture();
}

LRESULT PadProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (Watched(message)) gSeen.push_back({hwnd, message, wParam, lParam});
  switch (message) {
    case WM_PAINT:
      if (gPaints) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &r, red);
        DeleteObject(red);
        EndPaint(hwnd, &ps);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      if (gPaints) return 1;
      break;
    case WM_LBUTTONDOWN:
      if (gDrags) {
        DragLoop(hwnd);
        return 0;
      }
      break;
    case WM_SETCURSOR:
      if (gCursor && LOWORD(lParam) == HTCLIENT) {
        SetCursor(gCursor);
        return TRUE;
      }
      break;
    case WM_GETDLGCODE:
      if (const auto* asked = reinterpret_cast<const MSG*>(lParam)) gAskedFor = *asked;
      return DLGC_WANTARROWS;
    default:
      break;
  }
  return CallWindowProc(gOld, hwnd, message, wParam, lParam);
}

struct DialogNotes {
  std::vector<HELPINFO> help;
  HBRUSH brush = nullptr;
  int colourAsks = 0;  // WM_CTLCOLOR* answered with the brush
};
DialogNotes gDialog;

INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_HELP:
      gDialog.help.push_back(*reinterpret_cast<const HELPINFO*>(lParam));
      return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      if (!gDialog.brush) return FALSE;
      ++gDialog.colourAsks;
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(gDialog.brush);
    default:
      return FALSE;
  }
}

void PumpDialog(HWND dialog) {
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::processEvents();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessage(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
  }
}

QWidget* WidgetOf(HWND hwnd) { return vs::ui::WidgetOfWindow(hwnd); }

QWidget* FocusTarget(HWND hwnd) {
  QWidget* widget = WidgetOf(hwnd);
  return widget && widget->focusWidget() ? widget->focusWidget() : widget;
}

class SubclassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    gSeen.clear();
    gDragMoves.clear();
    gPaints = gDrags = false;
    gOnDrag = nullptr;
    gCursor = nullptr;
    gDialog = DialogNotes();
    dialog_ = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_SUBCLASS), nullptr, &DialogProc, 0);
    ASSERT_TRUE(dialog_);
    SetWindowPos(dialog_, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    pad_ = GetDlgItem(dialog_, IDC_PAD);
    gOld = reinterpret_cast<WNDPROC>(SetWindowLongPtr(pad_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PadProc)));
    ASSERT_TRUE(gOld);
    ShowWindow(dialog_, SW_SHOW);
    PumpDialog(dialog_);
  }
  void TearDown() override {
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    if (gDialog.brush) DeleteObject(gDialog.brush);
    gDialog = DialogNotes();
    vs::ui::StopUi();
  }

  // A point of the pad's client area on the screen.
  QPoint OnPad(int x, int y) const {
    POINT p{x, y};
    ClientToScreen(pad_, &p);
    return QPoint(p.x, p.y);
  }

  // A mouse event as Qt delivers it: to the widget under the point of the dialog's window.
  void Mouse(QEvent::Type type, const QPoint& screen, Qt::MouseButton button, Qt::MouseButtons held) {
    QWidget* top = WidgetOf(dialog_)->window();
    const QPoint local = top->mapFromGlobal(screen);
    QWidget* target = top->childAt(local);
    if (!target) target = top;
    QMouseEvent event(type, target->mapFromGlobal(screen), screen, button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }

  std::vector<UINT> SeenMessages(UINT except = 0) const {
    std::vector<UINT> out;
    for (const Seen& s : gSeen) {
      if (s.message != except) out.push_back(s.message);
    }
    return out;
  }

  QImage Shot() {
    PumpDialog(dialog_);
    QWidget* widget = WidgetOf(dialog_);
    POINT origin{0, 0};
    ClientToScreen(dialog_, &origin);
    RECT window, client;
    GetWindowRect(dialog_, &window);
    GetClientRect(dialog_, &client);
    const QRect area(origin.x - window.left, origin.y - window.top, client.right, client.bottom);
    widget->grab(area);
    PumpDialog(dialog_);
    return widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Where a control's client area starts in the dialog's client area.
  POINT InDialog(HWND control, int x = 0, int y = 0) const {
    POINT p{x, y};
    MapWindowPoints(control, dialog_, &p, 1);
    return p;
  }

  HWND dialog_ = nullptr;
  HWND pad_ = nullptr;
};

TEST_F(SubclassTest, MouseInputReachesTheReplacedProcedureWithItsCursorQuestionFirst) {
  const QPoint at = OnPad(10, 5);
  Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
  PumpDialog(dialog_);
  EXPECT_EQ(SeenMessages(WM_SETCURSOR), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP,
                                                           WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_RBUTTONDOWN,
                                                           WM_RBUTTONUP}));
  int cursorQuestions = 0;
  for (const Seen& s : gSeen) {
    if (s.message == WM_SETCURSOR) {
      ++cursorQuestions;
      EXPECT_EQ(LOWORD(s.lParam), HTCLIENT);
      EXPECT_EQ(reinterpret_cast<HWND>(s.wParam), pad_);
    }
    if (s.message == WM_LBUTTONDOWN) {
      EXPECT_EQ(s.lParam, MAKELPARAM(10, 5));
    }
  }
  EXPECT_EQ(cursorQuestions, 7);

  // The wheel turns for the focus window.
  SetFocus(pad_);
  gSeen.clear();
  QWidget* top = WidgetOf(dialog_)->window();
  QWheelEvent wheel(top->mapFromGlobal(at), at, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(top, &wheel);
  PumpDialog(dialog_);
  ASSERT_EQ(SeenMessages(WM_GETDLGCODE), (std::vector<UINT>{WM_MOUSEWHEEL}));
  EXPECT_EQ(static_cast<short>(HIWORD(gSeen.back().wParam)), -120);
}

TEST_F(SubclassTest, TheCursorTheProcedureSetsIsTheOneShown) {
  gCursor = LoadCursor(nullptr, IDC_CROSS);
  Mouse(QEvent::MouseMove, OnPad(3, 3), Qt::NoButton, Qt::NoButton);
  PumpDialog(dialog_);
  EXPECT_EQ(GetCursor(), gCursor);
}

TEST_F(SubclassTest, TheCaptureHoldsAcrossTheControlsOwnDragLoop) {
  gDrags = true;
  // The mouse moves on once the drag loop runs: out of the control and out of the dialog.
  gOnDrag = [this] {
    Mouse(QEvent::MouseMove, OnPad(30, 5), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, OnPad(-40, 200), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, OnPad(-40, 200), Qt::LeftButton, Qt::NoButton);
  };
  Mouse(QEvent::MouseButtonPress, OnPad(10, 5), Qt::LeftButton, Qt::LeftButton);
  PumpDialog(dialog_);
  ASSERT_EQ(gDragMoves.size(), 2u);
  EXPECT_EQ(gDragMoves[0].x, 30);
  EXPECT_EQ(gDragMoves[1].x, -40);
  EXPECT_EQ(gDragMoves[1].y, 200);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(SeenMessages(WM_SETCURSOR).back(), static_cast<UINT>(WM_LBUTTONUP));
}

TEST_F(SubclassTest, WhatTheProcedurePaintsIsWhatShows) {
  gPaints = true;
  InvalidateRect(pad_, nullptr, TRUE);
  const QImage shot = Shot();
  const POINT inside = InDialog(pad_, 5, 5);
  EXPECT_EQ(shot.pixelColor(inside.x, inside.y), QColor(255, 0, 0));
  RECT r;
  GetClientRect(pad_, &r);
  const POINT corner = InDialog(pad_, r.right - 1, r.bottom - 1);
  EXPECT_EQ(shot.pixelColor(corner.x, corner.y), QColor(255, 0, 0));
}

TEST_F(SubclassTest, AStaticWithATabStopTakesTheFocusAndItsKeys) {
  HWND first = GetDlgItem(dialog_, IDC_FIRST);
  SetFocus(first);
  QTest::keyClick(FocusTarget(first), Qt::Key_Tab);
  PumpDialog(dialog_);
  ASSERT_EQ(GetFocus(), pad_);

  gSeen.clear();
  QTest::keyClick(FocusTarget(pad_), Qt::Key_Right);
  PumpDialog(dialog_);
  // The dialog manager asks first, with the key's message; the control wants arrows, so it gets it.
  ASSERT_EQ(SeenMessages(), (std::vector<UINT>{WM_GETDLGCODE, WM_KEYDOWN}));
  EXPECT_EQ(gAskedFor.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(gAskedFor.wParam, static_cast<WPARAM>(VK_RIGHT));
  EXPECT_EQ(gSeen[1].wParam, static_cast<WPARAM>(VK_RIGHT));
  EXPECT_EQ(GetFocus(), pad_);

  // Tab leaves it again, and SetFocus brings the focus back.
  QTest::keyClick(FocusTarget(pad_), Qt::Key_Tab);
  PumpDialog(dialog_);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, IDC_CHOICE));
  SetFocus(pad_);
  EXPECT_EQ(GetFocus(), pad_);
}

TEST_F(SubclassTest, F1AsksTheDialogForHelpOnTheFocusedControl) {
  HWND first = GetDlgItem(dialog_, IDC_FIRST);
  SetFocus(first);
  SetCursorPos(321, 234);
  QTest::keyClick(FocusTarget(first), Qt::Key_F1);
  PumpDialog(dialog_);
  ASSERT_EQ(gDialog.help.size(), 1u);
  const HELPINFO& info = gDialog.help[0];
  EXPECT_EQ(info.cbSize, sizeof(HELPINFO));
  EXPECT_EQ(info.iContextType, HELPINFO_WINDOW);
  EXPECT_EQ(info.iCtrlId, IDC_FIRST);
  EXPECT_EQ(info.hItemHandle, first);
  EXPECT_EQ(info.MousePos.x, 321);
  EXPECT_EQ(info.MousePos.y, 234);

  // From the subclassed static too.
  SetFocus(pad_);
  QTest::keyClick(FocusTarget(pad_), Qt::Key_F1);
  PumpDialog(dialog_);
  ASSERT_EQ(gDialog.help.size(), 2u);
  EXPECT_EQ(gDialog.help[1].iCtrlId, IDC_PAD);
}

// A 4 x 4 pattern of distinct colours, so that any misalignment shows.
HBITMAP PatternBitmap() {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) SetPixel(dc, x, y, RGB(40 + 50 * x, 40 + 50 * y, 200));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

QColor PatternAt(int x, int y) { return QColor(40 + 50 * (x % 4), 40 + 50 * (y % 4), 200); }

TEST_F(SubclassTest, APatternBrushShowsBehindTheDialogAndItsControlsAlignedToTheDialog) {
  HBITMAP bitmap = PatternBitmap();
  gDialog.brush = CreatePatternBrush(bitmap);
  DeleteObject(bitmap);
  InvalidateRect(dialog_, nullptr, TRUE);
  for (int id : {IDC_PLAIN, IDC_GROUP, IDC_CHOICE}) InvalidateRect(GetDlgItem(dialog_, id), nullptr, TRUE);
  const QImage shot = Shot();
  struct Probe {
    const char* where;
    POINT at;
  };
  RECT plain, group, choice;
  GetClientRect(GetDlgItem(dialog_, IDC_PLAIN), &plain);
  GetClientRect(GetDlgItem(dialog_, IDC_GROUP), &group);
  GetClientRect(GetDlgItem(dialog_, IDC_CHOICE), &choice);
  const Probe probes[] = {
      {"dialog", {150, 90}},
      {"static, right of its text", InDialog(GetDlgItem(dialog_, IDC_PLAIN), plain.right - 2, plain.bottom - 2)},
      {"group box inside", InDialog(GetDlgItem(dialog_, IDC_GROUP), group.right / 2, group.bottom / 2)},
      {"radio button, right of its text", InDialog(GetDlgItem(dialog_, IDC_CHOICE), choice.right - 2, 1)},
  };
  // Near, not equal: the style may shade a group box's inside a little; a shifted pattern is far off.
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 && std::abs(a.blue() - b.blue()) <= 4;
  };
  for (const Probe& p : probes) {
    for (int dx = 0; dx < 4; ++dx) {
      const QColor got = shot.pixelColor(p.at.x + dx, p.at.y);
      EXPECT_TRUE(near(got, PatternAt(p.at.x + dx, p.at.y))) << p.where << " at " << p.at.x + dx << "," << p.at.y
                                                              << ": " << got.name().toStdString();
    }
  }
  // Once painted, the controls stay painted: the pattern rolled for a control is the same one on
  // its next paint, so its colours never change and it asks for no repaint of its own.
  PumpDialog(dialog_);
  const int asked = gDialog.colourAsks;
  EXPECT_GT(asked, 0);
  for (int round = 0; round < 3; ++round) PumpDialog(dialog_);
  EXPECT_EQ(gDialog.colourAsks, asked);
}

}  // namespace
