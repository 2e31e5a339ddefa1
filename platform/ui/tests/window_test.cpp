// Modal loops with posts from other threads, custom captions and frames, and dropped files.
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QDropEvent>
#include <QMouseEvent>
#include <algorithm>
#include <thread>

#include "kernel/sync.h"
#include "kernel/waits.h"
#include "ui/default_processing.h"
#include "ui/drop_files.h"
#include "ui/tests/ui_test_support.h"

namespace vs::ui::testing {
namespace {

// Cases share UiTest's set-up, which starts each one with an empty journal, no watched messages
// and no handlers. A case must therefore set `watched` before the action it checks. The helper is
// static, so a handler or timer lambda can call it without a fixture pointer.
class WindowTest : public UiTest {
 protected:
  // Sends a mouse event at a screen point to the top-level widget of `top`, as Qt delivers it.
  static void SendMouse(HWND top, QEvent::Type type, const QPoint& screen) {
    // The widget is looked up on each call by comparing geometry with the current window
    // rectangle. The window must be visible, and the lookup still works after a drag has moved it.
    QWidget* widget = TopLevelWidget(top);
    // A failed assertion returns from this helper only; the calling case goes on.
    ASSERT_TRUE(widget);
    RECT r;
    GetWindowRect(top, &r);
    const QPoint local = screen - QPoint(r.left, r.top);
    // Qt gives the buttons held after the event: a move counts as a drag with the left button
    // down, and a release leaves none held.
    const bool held = type != QEvent::MouseButtonRelease;
    QMouseEvent event(type, local, screen, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QWidget* target = widget->childAt(local);
    // sendEvent runs the handlers before it returns, so the event can live on the stack.
    // PostMouseEvent has to give Qt's queue a heap object instead.
    QApplication::sendEvent(target ? target : widget, &event);
  }
};

// The chain runs from a Qt timer, which sets the event, to the worker, which posts, to the
// window's handler, which posts WM_QUIT. Each link depends on the one before, so the loop ends
// with 42 only if GetMessage also serves Qt's timers while it waits.
TEST_F(WindowTest, AMessagePostedFromAWorkerArrivesWhileAModalLoopKeepsQtAlive) {
  HWND hwnd = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 150);
  ASSERT_TRUE(hwnd);
  Journal::Instance().watched = {WM_APP + 1};
  Journal::Instance().handlers[hwnd] = [](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
    if (message == WM_APP + 1) PostQuitMessage(static_cast<int>(wParam));
    // JournalProc records the message before it asks the handler, and false still passes it on to
    // DefWindowProc.
    return false;
  };
  HANDLE qtRan = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Qt's own events run inside the modal loop's wait; only then does the worker post.
  QTimer::singleShot(0, [qtRan] { SetEvent(qtRan); });
  std::thread worker([hwnd, qtRan] {
    if (WaitForSingleObject(qtRan, 5000) == WAIT_OBJECT_0) PostMessage(hwnd, WM_APP + 1, 42, 0);
  });
  MSG msg;
  int dispatched = 0;
  // GetMessage returns zero on WM_QUIT and leaves that message in `msg`, so its wParam can be
  // checked after the loop.
  while (GetMessage(&msg, nullptr, 0, 0)) {
    DispatchMessage(&msg);
    ++dispatched;
  }
  // The worker waits on the event handle, so it must be finished before the handle is closed.
  worker.join();
  CloseHandle(qtRan);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 42u);
  auto got = Journal::Instance().Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hwnd, hwnd);
}

// A frame that draws its own caption: 24 pixels of caption, 4 of border, a close box at the right.
constexpr int kCaption = 24, kBorder = 4, kBox = 16;

// A journal handler: true means `*result` is the answer, false leaves the message to
// DefWindowProc. It decides both where the client area lies and what each point of the frame
// counts as.
bool CustomFrame(HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
  if (message == WM_NCCALCSIZE) {
    // For both forms of WM_NCCALCSIZE, lParam points at memory that begins with the proposed
    // window rectangle, and shrinking it in place yields the client area. A window at 100,100 to
    // 400,300 gets a client area of 104,124 to 396,296.
    auto* r = reinterpret_cast<RECT*>(lParam);
    r->left += kBorder;
    r->right -= kBorder;
    r->top += kCaption;
    r->bottom -= kBorder;
    *result = 0;
    return true;
  }
  if (message == WM_NCHITTEST) {
    RECT w;
    GetWindowRect(hwnd, &w);
    // Hit-test points are screen coordinates. The macros keep the sign, which matters for points
    // left of or above the screen's origin.
    const int x = GET_X_LPARAM(lParam) - w.left, y = GET_Y_LPARAM(lParam) - w.top;
    const int width = w.right - w.left, height = w.bottom - w.top;
    // The side borders are tested first, so they win at the corners and over the caption. With a
    // width of 300, the close box covers x from 280 to 295 and the right border starts at 296.
    if (x < kBorder) *result = HTLEFT;
    else if (x >= width - kBorder) *result = HTRIGHT;
    else if (y >= height - kBorder) *result = HTBOTTOM;
    else if (y < kCaption) *result = x >= width - kBorder - kBox ? HTCLOSE : HTCAPTION;
    else *result = HTCLIENT;
    return true;
  }
  return false;
}

TEST_F(WindowTest, ACustomCaptionReportsItsAreasAndADragOnItMovesTheWindow) {
  HWND hwnd = Create(0, WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
  ASSERT_TRUE(hwnd);
  Journal::Instance().handlers[hwnd] = CustomFrame;
  // The handler was set after the window was created, so its frame was worked out without it.
  // SWP_FRAMECHANGED asks for WM_NCCALCSIZE again, while the other flags keep place, size and
  // order.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 300 - 2 * kBorder);
  EXPECT_EQ(client.bottom, 200 - kCaption - kBorder);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  EXPECT_EQ(origin.x, 100 + kBorder);
  EXPECT_EQ(origin.y, 100 + kCaption);

  // Each area's press comes as the message its hit-test code asks for.
  struct Case {
    QPoint screen;
    UINT message;
    // Non-client messages carry the hit-test code here and a screen point in lParam; client
    // messages carry the key flags and a client point. The press at 150,150 thus arrives as 46,26.
    WPARAM wParam;
    LPARAM lParam;
  };
  const Case cases[] = {
      {{250, 110}, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(250, 110)},
      {{390, 110}, WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(390, 110)},
      {{101, 200}, WM_NCLBUTTONDOWN, HTLEFT, MAKELPARAM(101, 200)},
      {{150, 150}, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150 - 100 - kBorder, 150 - 100 - kCaption)},
  };
  // Watched only: the default handling would move, size or close the window.
  Journal::Instance().handlers[hwnd] = [](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    // Answering true keeps DefWindowProc from acting; the result stays at the zero JournalProc
    // set.
    if (m == WM_NCLBUTTONDOWN || m == WM_NCLBUTTONUP) return true;
    return CustomFrame(h, m, w, l, r);
  };
  for (const Case& c : cases) {
    Journal::Instance().watched = {WM_NCLBUTTONDOWN, WM_LBUTTONDOWN};
    SendMouse(hwnd, QEvent::MouseButtonPress, c.screen);
    SendMouse(hwnd, QEvent::MouseButtonRelease, c.screen);
    Pump();
    auto got = Journal::Instance().Take();
    // The release is not watched, so each click leaves exactly the press in the journal.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, c.message);
    EXPECT_EQ(got[0].wParam, c.wParam);
    EXPECT_EQ(got[0].lParam, c.lParam);
  }

  // The drag: the press on the caption starts the move loop, which follows the mouse until release.
  Journal::Instance().handlers[hwnd] = [](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    // The timer is started from inside the move loop's first message, so the moves and the release
    // arrive while the loop is there to take them. Sent earlier, they would not belong to the
    // drag.
    if (m == WM_ENTERSIZEMOVE) {
      // The mouse moves on once the move loop runs.
      QTimer::singleShot(0, [h] {
        SendMouse(h, QEvent::MouseMove, {215, 120});
        SendMouse(h, QEvent::MouseMove, {230, 130});
        SendMouse(h, QEvent::MouseButtonRelease, {230, 130});
      });
    }
    return CustomFrame(h, m, w, l, r);
  };
  Journal::Instance().watched = {WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE, WM_MOVE};
  SendMouse(hwnd, QEvent::MouseButtonPress, {200, 110});
  Pump();
  RECT moved;
  GetWindowRect(hwnd, &moved);
  // The pointer went from 200,110 to 230,130, so the window moves by 30,20 from 100,100 to
  // 130,120.
  EXPECT_EQ(moved.left, 130);
  EXPECT_EQ(moved.top, 120);
  EXPECT_EQ(moved.right - moved.left, 300);
  auto got = Journal::Instance().Take();
  // The number of WM_MOVE messages in between is left open; only the first message and the last
  // two are fixed.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.front().message, static_cast<UINT>(WM_ENTERSIZEMOVE));
  EXPECT_EQ(got.back().message, static_cast<UINT>(WM_EXITSIZEMOVE));
  EXPECT_EQ(got[got.size() - 2].message, static_cast<UINT>(WM_MOVE));
  // WM_MOVE reports the client area's origin, not the window's: 134,144 here.
  EXPECT_EQ(got[got.size() - 2].lParam, MAKELPARAM(130 + kBorder, 120 + kCaption));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowTest, FilesDroppedOnAnAcceptingWindowArriveAsWmDropFiles) {
  HWND hwnd = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200);
  ASSERT_TRUE(hwnd);
  QWidget* widget = TopLevelWidget(hwnd);
  ASSERT_TRUE(widget);
  Journal::Instance().watched = {WM_DROPFILES};
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/first take.wav"), QUrl::fromLocalFile("/tmp/zweite_aufnahme_ü.wav")});
  // Qt's order is kept, with the enter before the drop. Pump then delivers the message that
  // results. The same drop is used before and after the window accepts files, so only
  // DragAcceptFiles makes the difference.
  auto drop = [&] {
    const QPoint at(60, 70);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &dropped);
    Pump();
  };
  drop();
  EXPECT_TRUE(Journal::Instance().Take().empty());  // not accepting files yet

  DragAcceptFiles(hwnd, TRUE);
  drop();
  auto got = Journal::Instance().Take();
  ASSERT_EQ(got.size(), 1u);
  auto handle = reinterpret_cast<HDROP>(got[0].wParam);
  // The index 0xFFFFFFFF asks for the number of files. With a real index and no buffer, the call
  // returns the name's length without its terminator.
  EXPECT_EQ(DragQueryFile(handle, 0xFFFFFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFile(handle, 0, nullptr, 0), std::string("/tmp/first take.wav").size());
  char name[64];
  EXPECT_EQ(DragQueryFile(handle, 1, name, sizeof(name)), std::string("/tmp/zweite_aufnahme_ü.wav").size());
  EXPECT_STREQ(name, "/tmp/zweite_aufnahme_ü.wav");
  // A short buffer cuts on a whole character: "ü" is two bytes.
  char shortName[23];
  // The part before "ü" is 21 bytes. With both bytes of "ü" and the terminator the buffer would
  // need 24, one more than it has, so the whole character is dropped.
  EXPECT_EQ(DragQueryFile(handle, 1, shortName, sizeof(shortName)), 21u);
  EXPECT_STREQ(shortName, "/tmp/zweite_aufnahme_");
  EXPECT_EQ(DragQueryFile(handle, 2, name, sizeof(name)), 0u);
  POINT at;
  RECT frame{0, 0, 0, 0};
  // Adjusting an empty rectangle gives the frame's thickness as negative left and top values.
  // Adding them turns the drop point, given in the widget's coordinates, into client coordinates.
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  EXPECT_TRUE(DragQueryPoint(handle, &at));
  EXPECT_EQ(at.x, 60 + frame.left);
  EXPECT_EQ(at.y, 70 + frame.top);
  // The handle must stay valid through all the queries above; once finished, it is refused with
  // ERROR_INVALID_HANDLE.
  DragFinish(handle);
  EXPECT_EQ(DragQueryFile(handle, 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A window procedure is a plain function and cannot capture, so the procedure it replaced and the
// messages it saw are kept in globals.
WNDPROC gPrevious = nullptr;
std::vector<UINT> gSubclassSaw;

// Stands in front of the pane's former procedure and records the button messages before deciding
// whether to pass them on.
LRESULT SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) gSubclassSaw.push_back(message);
  // The subclass eats the release; the rest goes on to the window's own procedure.
  if (message == WM_LBUTTONUP) return 0;
  return CallWindowProc(gPrevious, hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, ASubclassedWindowProcedureSeesTheInputFirstAndPassesItOn) {
  HWND top = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 300, 200);
  HWND pane = Create(0, WS_CHILD | WS_VISIBLE, 10, 10, 100, 80, top);
  ASSERT_TRUE(top && pane);
  // SetWindowLongPtr returns the procedure being replaced, which SubclassProc needs for forwarding
  // and the case needs later to restore it.
  gPrevious = reinterpret_cast<WNDPROC>(SetWindowLongPtr(pane, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
  ASSERT_TRUE(gPrevious);
  Journal::Instance().watched = {WM_LBUTTONDOWN, WM_LBUTTONUP};
  POINT p{20, 20};
  ClientToScreen(pane, &p);
  SendMouse(top, QEvent::MouseButtonPress, {p.x, p.y});
  SendMouse(top, QEvent::MouseButtonRelease, {p.x, p.y});
  Pump();
  EXPECT_EQ(gSubclassSaw, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  auto got = Journal::Instance().Take();
  // JournalProc sits behind the subclass, so it records the press but not the swallowed release.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_LBUTTONDOWN));

  // Restored, the window's own procedure gets everything again.
  SetWindowLongPtr(pane, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gPrevious));
  gSubclassSaw.clear();
  SendMouse(top, QEvent::MouseButtonPress, {p.x + 30, p.y});
  SendMouse(top, QEvent::MouseButtonRelease, {p.x + 30, p.y});
  Pump();
  EXPECT_TRUE(gSubclassSaw.empty());
  EXPECT_EQ(Journal::Instance().Take().size(), 2u);
}

TEST_F(WindowTest, AGeometryChangeMadeThroughQtIsReportedAndKeptInTheWindowRect) {
  HWND frame = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200);
  ASSERT_TRUE(frame);
  Pump();
  QWidget* widget = TopLevelWidget(frame);
  ASSERT_TRUE(widget);
  // Set only after the first Pump, so messages from creating and showing the window are not
  // counted.
  Journal::Instance().watched = {WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE};

  widget->setGeometry(100, 120, 320, 240);
  Pump();
  RECT r, client;
  ASSERT_TRUE(GetWindowRect(frame, &r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 120);
  EXPECT_EQ(r.right, 420);
  EXPECT_EQ(r.bottom, 360);
  GetClientRect(frame, &client);
  POINT origin{0, 0};
  ClientToScreen(frame, &origin);
  auto got = Journal::Instance().Take();
  // The order is part of the check: the general position message first, then the move, then the
  // size.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_WINDOWPOSCHANGED));
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_MOVE));
  EXPECT_EQ(got[1].lParam, MAKELPARAM(origin.x, origin.y));
  EXPECT_EQ(got[2].message, static_cast<UINT>(WM_SIZE));
  EXPECT_EQ(got[2].lParam, MAKELPARAM(client.right, client.bottom));
  EXPECT_EQ(client.right, 320 - 2 * kSizingBorder);

  // A move alone reports no size; the layer's own placing is reported once, not again from Qt.
  widget->move(110, 130);
  Pump();
  got = Journal::Instance().Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_MOVE));
  EXPECT_TRUE(MoveWindow(frame, 60, 60, 250, 180, TRUE));
  Pump();
  got = Journal::Instance().Take();
  // The layer's own placing also changes the Qt widget. A count of one shows that this echo is not
  // reported as a second size change.
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Event& e) { return e.message == WM_SIZE; }), 1);
  ASSERT_TRUE(GetWindowRect(frame, &r));
  EXPECT_EQ(r.right - r.left, 250);
}

TEST_F(WindowTest, TheProgramHearsWmActivateAppWhenActivationEntersOrLeavesIt) {
  HWND a = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200, 150);
  HWND b = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 80, 200, 150);
  ASSERT_TRUE(a && b);
  Pump();
  ASSERT_EQ(GetActiveWindow(), b);
  Journal::Instance().watched = {WM_ACTIVATEAPP, WM_ACTIVATE};
  // Collects the windows told of one activation state. Both lists are sorted because the order in
  // which the windows are told is not part of the check.
  auto appMessages = [](const std::vector<Event>& events, WPARAM active) {
    std::vector<HWND> to;
    for (const Event& e : events) {
      if (e.message == WM_ACTIVATEAPP && e.wParam == active) to.push_back(e.hwnd);
    }
    std::sort(to.begin(), to.end());
    return to;
  };
  std::vector<HWND> both{a, b};
  std::sort(both.begin(), both.end());

  // Between the program's own windows: WM_ACTIVATE only.
  SetActiveWindow(a);
  auto got = Journal::Instance().Take();
  // One WM_ACTIVATE goes to the window losing activation and one to the window gaining it.
  EXPECT_EQ(got.size(), 2u);
  EXPECT_TRUE(appMessages(got, TRUE).empty() && appMessages(got, FALSE).empty());

  // The active window hidden leaves none active: every top-level window hears FALSE, before the
  // window's own deactivation.
  ShowWindow(a, SW_HIDE);
  got = Journal::Instance().Take();
  EXPECT_EQ(appMessages(got, FALSE), both);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().message, static_cast<UINT>(WM_ACTIVATE));
  // The state is in the low word only; the high word tells whether the window is minimized.
  EXPECT_EQ(LOWORD(got.back().wParam), WA_INACTIVE);
  for (const Event& e : got) {
    if (e.message == WM_ACTIVATEAPP) {
      EXPECT_EQ(e.lParam, 0);
    }
  }
  SetActiveWindow(b);
  got = Journal::Instance().Take();
  // Window `a` is still hidden here, yet it is told as well.
  EXPECT_EQ(appMessages(got, TRUE), both);
  EXPECT_EQ(got.back().hwnd, b);
}

TEST_F(WindowTest, TheStandardCaptionsBoxesAnswerTheHitTestAndSendTheirCommandsOnARelease) {
  HWND hwnd = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
  ASSERT_TRUE(hwnd);
  Pump();
  // Takes a point relative to the window's corner and reads the rectangle anew on each call.
  auto hitAt = [&](int x, int y) {
    RECT r;
    GetWindowRect(hwnd, &r);
    return SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(r.left + x, r.top + y));
  };
  // A 4-pixel sizing border, the bar from 4 to 22, boxes of 17 x 15 with the close box apart.
  struct Case {
    int x, y;
    LRESULT hit;
  } cases[] = {{285, 12, HTCLOSE}, {275, 12, HTCAPTION}, {265, 12, HTMAXBUTTON}, {248, 12, HTMINBUTTON},
               {150, 12, HTCAPTION}, {10, 12, HTSYSMENU},  {285, 5, HTCAPTION},   {150, 2, HTTOP}};
  // The less obvious points: 275 lies in the gap before the close box, 285,5 is in the bar but
  // above the box, and 150,2 is on the top border.
  for (const Case& c : cases) EXPECT_EQ(hitAt(c.x, c.y), c.hit) << c.x << "," << c.y;
  // A press tracks the box: a release on it sends its command, one elsewhere nothing.
  Journal::Instance().watched = {WM_SYSCOMMAND};
  auto click = [&](int x, int y, int releaseX) {
    RECT r;
    GetWindowRect(hwnd, &r);
    const QPoint press(r.left + x, r.top + y), release(r.left + releaseX, r.top + y);
    // Queued before the press, because the press may not return until tracking ends; the move and
    // the release must then come from Qt's loop during tracking.
    QTimer::singleShot(0, [hwnd, release] {
      SendMouse(hwnd, QEvent::MouseMove, release);
      SendMouse(hwnd, QEvent::MouseButtonRelease, release);
    });
    SendMouse(hwnd, QEvent::MouseButtonPress, press);
    Pump();
    std::vector<WPARAM> commands;
    // The low four bits of a WM_SYSCOMMAND wParam are reserved for the system and are masked off
    // before comparing.
    for (const Event& e : Journal::Instance().Take()) commands.push_back(e.wParam & 0xFFF0);
    return commands;
  };
  EXPECT_EQ(click(265, 12, 266), std::vector<WPARAM>{SC_MAXIMIZE});
  EXPECT_TRUE(IsZoomed(hwnd));
  RECT zoomed;
  GetWindowRect(hwnd, &zoomed);
  const int width = zoomed.right - zoomed.left;
  // The boxes keep their distance from the right edge, so 265 in a width of 300 becomes 35 from
  // the edge of the maximized window.
  EXPECT_EQ(click(width - 35, 12, width - 35), std::vector<WPARAM>{SC_RESTORE}) << "the box restores now";
  EXPECT_FALSE(IsZoomed(hwnd));
  EXPECT_TRUE(click(248, 12, 150).empty()) << "released off the box";
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(GetCapture(), nullptr);
  // Closing comes last because it destroys the window; TearDown checks IsWindow and passes over
  // it.
  EXPECT_EQ(click(285, 12, 286), std::vector<WPARAM>{SC_CLOSE});
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, TheLastActivePopupIsTheOwnedWindowActiveLastWhileItCanBe) {
  HWND main = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200);
  // With WS_POPUP the parent argument names an owner, which makes this window and the next one
  // pop-ups of `main`.
  HWND dialog = Create(0, WS_POPUP | WS_CAPTION | WS_VISIBLE, 80, 80, 120, 80, main);
  HWND tool = Create(0, WS_POPUP | WS_CAPTION | WS_VISIBLE, 220, 80, 120, 80, main);
  HWND other = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 40, 200, 150);
  ASSERT_TRUE(main && dialog && tool && other);
  Pump();
  SetActiveWindow(dialog);
  SetActiveWindow(tool);
  SetActiveWindow(main);
  EXPECT_EQ(GetLastActivePopup(main), tool) << "the one active last, though the owner is active now";
  EXPECT_EQ(GetLastActivePopup(other), other) << "a window without pop-ups";
  SetActiveWindow(dialog);
  SetActiveWindow(other);
  // The record belongs to the owner and outlasts the activation of an unrelated window.
  EXPECT_EQ(GetLastActivePopup(main), dialog);
  EnableWindow(dialog, FALSE);
  // The answer falls back to the owner itself, not to `tool`, the pop-up active before.
  EXPECT_EQ(GetLastActivePopup(main), main) << "a disabled pop-up is not brought forward";
  EnableWindow(dialog, TRUE);
  ShowWindow(dialog, SW_HIDE);
  EXPECT_EQ(GetLastActivePopup(main), main);
  // The dialog is enabled and visible again before it is destroyed, so only its destruction can
  // explain the fallback to the owner.
  ShowWindow(dialog, SW_SHOWNA);
  DestroyWindow(dialog);
  EXPECT_EQ(GetLastActivePopup(main), main);
}

}  // namespace
}  // namespace vs::ui::testing
