// Mouse, keyboard, focus, capture, wheel and timer messages of scripted input, in the platform's order.
#include <QTest>
#include <algorithm>
#include <QWheelEvent>

#include "ui/tests/ui_test_support.h"

namespace vs::ui::testing {
namespace {

// Feeds scripted Qt input to a small window tree and checks the window messages that come out, in
// content and in order. Most tests name the messages they care about in the shared Journal, send
// or post events, let Pump carry them through, and compare the recorded events with a list of
// these entries. The watch list has to be set before the input that it should catch. Two tests
// read messages from the queue themselves, to cover polling and blocking loops.
struct Expected {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Compares the journal with `expected`; wParam/lParam of kAny are not checked.
constexpr WPARAM kAny = ~WPARAM{0};

// The size check comes first and leaves this function on a mismatch, so the loop can index both
// lists. It does not end the calling test, which goes on with its next line.
void ExpectSequence(const std::vector<Event>& got, const std::vector<Expected>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "message " << i << " 0x" << std::hex << got[i].message);
    EXPECT_EQ(got[i].hwnd, expected[i].hwnd);
    EXPECT_EQ(got[i].message, expected[i].message);
    if (expected[i].wParam != kAny) {
      EXPECT_EQ(got[i].wParam, expected[i].wParam);
    }
    // kAny is unsigned with all bits set, so the signed lParam is cast before the comparison. An
    // lParam of -1 therefore cannot be checked for.
    if (static_cast<WPARAM>(expected[i].lParam) != kAny) {
      EXPECT_EQ(got[i].lParam, expected[i].lParam);
    }
  }
}

const LPARAM kAnyL = static_cast<LPARAM>(kAny);

// Builds a top-level window with two children that do not overlap: pane_ covers y 10 to 110 and
// other_ y 150 to 250, both from x 10. Only the class of pane_ asks for double clicks, which the
// double-click test relies on.
class InputTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    top_ = Create(0, WS_OVERLAPPEDWINDOW, 100, 100, 400, 300);
    ASSERT_TRUE(top_);
    pane_ = Create(CS_DBLCLKS, WS_CHILD | WS_VISIBLE, 10, 10, 200, 100, top_);
    other_ = Create(0, WS_CHILD | WS_VISIBLE, 10, 150, 200, 100, top_);
    ASSERT_TRUE(pane_ && other_);
    ShowWindow(top_, SW_SHOW);
    // Lets the messages of showing and activating pass, so that focus is settled before a test
    // begins to watch.
    Pump();
    widget_ = TopLevelWidget(top_);
    ASSERT_TRUE(widget_);
  }

  // Turns a point in the client area of `hwnd` into one in the top-level widget, the coordinates
  // in which the scripted events are given.
  QPoint At(HWND hwnd, int x, int y) const { return InTopLevel(top_, hwnd, x, y); }

  // Builds the event by hand because the tests need to choose its timestamp. Qt gives the held
  // buttons as they are after the event, so a press lists the left button and a release lists
  // none.
  void SendMouse(QEvent::Type type, const QPoint& local, ULONG time) {
    const bool press = type == QEvent::MouseButtonPress;
    QMouseEvent event(type, local, widget_->mapToGlobal(local), Qt::LeftButton, press ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    event.setTimestamp(time);
    // sendEvent runs the handler before it returns, so events are handled in the order of the
    // calls. The messages that result are looked at after a Pump.
    QApplication::sendEvent(widget_->childAt(local), &event);
  }

  HWND top_ = nullptr, pane_ = nullptr, other_ = nullptr;
  QWidget* widget_ = nullptr;
};

TEST_F(InputTest, ShowingActivatesAndFocusesTheWindowAndSetFocusNamesTheOtherWindow) {
  EXPECT_EQ(GetActiveWindow(), top_);
  EXPECT_EQ(GetFocus(), top_);
  Journal::Instance().watched = {WM_SETFOCUS, WM_KILLFOCUS};
  // SetFocus returns the window that had the focus before.
  EXPECT_EQ(SetFocus(pane_), top_);
  EXPECT_EQ(SetFocus(other_), pane_);
  // The window already has the focus, so it gets itself back and no message is sent; the list
  // below has four entries for three calls.
  EXPECT_EQ(SetFocus(other_), other_);
  // wParam names the other side of the change: the loser is told who gets the focus, the winner
  // who had it.
  ExpectSequence(Journal::Instance().Take(), {{top_, WM_KILLFOCUS, reinterpret_cast<WPARAM>(pane_), 0},
                                              {pane_, WM_SETFOCUS, reinterpret_cast<WPARAM>(top_), 0},
                                              {pane_, WM_KILLFOCUS, reinterpret_cast<WPARAM>(other_), 0},
                                              {other_, WM_SETFOCUS, reinterpret_cast<WPARAM>(pane_), 0}});
  EXPECT_EQ(GetFocus(), other_);
  // A disabled window loses the focus and cannot take it back.
  EnableWindow(other_, FALSE);
  EXPECT_EQ(GetFocus(), top_);
  EXPECT_EQ(SetFocus(other_), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(InputTest, MouseAndKeysArriveInThePlatformsOrder) {
  // Gives the focus to the other child first, so that the click on the pane causes a visible
  // change of focus.
  SetFocus(other_);
  // The pane behaves like a control: a press takes focus and capture, and the release gives the
  // capture up only if the pane still holds it.
  Journal::Instance().handlers[pane_] = [](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_LBUTTONDOWN) {
      SetFocus(hwnd);
      SetCapture(hwnd);
    }
    if (message == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
    return false;
  };
  Journal::Instance().watched = {WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP,
                                 WM_SETFOCUS, WM_KILLFOCUS, WM_CAPTURECHANGED, WM_KEYDOWN, WM_KEYUP, WM_CHAR};
  QTest::mouseMove(widget_, At(pane_, 30, 40));
  Pump();
  QTest::mousePress(widget_, Qt::LeftButton, {}, At(pane_, 30, 40));
  Pump();
  // Captured: the move over the other window still goes to the pane, in the pane's coordinates.
  QTest::mouseMove(widget_, At(other_, 5, 5));
  Pump();
  QTest::mouseRelease(widget_, Qt::LeftButton, {}, At(other_, 5, 5));
  Pump();
  // The key reaches the pane because the click gave it the focus. Its down message has a repeat
  // count of 1; the up message adds bits 30 and 31, for a key that was down and is now released,
  // which makes 0xC0000001.
  QTest::keyClick(widget_, Qt::Key_A);
  Pump();

  POINT p{30, 40};
  // The hit test carries screen coordinates, while the mouse messages carry client coordinates of
  // the pane.
  ClientToScreen(pane_, &p);
  const LPARAM atPane = MAKELPARAM(p.x, p.y);
  // Both children start at x 10, so x stays 5. y becomes 145, below the pane's height of 100, a
  // place it hears about only through capture.
  const LPARAM overOther = MAKELPARAM(5, 150 + 5 - 10);  // the other window's (5, 5) from the pane's origin
  const WPARAM self = reinterpret_cast<WPARAM>(pane_);
  // Without capture, each mouse message follows a hit test and a cursor message, which goes on to
  // the parent with wParam still naming the pane. The focus messages come after the button message
  // because its handler calls SetFocus. Once captured, the move and the release arrive with no hit
  // test or cursor message. The capture change follows the release that caused it.
  ExpectSequence(Journal::Instance().Take(),
                 {{pane_, WM_NCHITTEST, 0, atPane},
                  {pane_, WM_SETCURSOR, self, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)},
                  {top_, WM_SETCURSOR, self, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)},
                  {pane_, WM_MOUSEMOVE, 0, MAKELPARAM(30, 40)},
                  {pane_, WM_NCHITTEST, 0, atPane},
                  {pane_, WM_SETCURSOR, self, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)},
                  {top_, WM_SETCURSOR, self, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)},
                  {pane_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 40)},
                  {other_, WM_KILLFOCUS, self, 0},
                  {pane_, WM_SETFOCUS, reinterpret_cast<WPARAM>(other_), 0},
                  {pane_, WM_MOUSEMOVE, MK_LBUTTON, overOther},
                  {pane_, WM_LBUTTONUP, 0, overOther},
                  {pane_, WM_CAPTURECHANGED, 0, 0},
                  {pane_, WM_KEYDOWN, 'A', 0x00000001},
                  {pane_, WM_CHAR, 'a', 0x00000001},
                  {pane_, WM_KEYUP, 'A', static_cast<LPARAM>(0xC0000001u)}});
}

TEST_F(InputTest, APollingLoopSeesInputThatWaitedInTheQtLoop) {
  QWidget* target = widget_->childAt(At(pane_, 30, 40));
  ASSERT_NE(target, nullptr);
  // These events are posted, not sent, so they wait in the Qt queue until something runs it. The
  // test calls no Pump after this; PeekMessage has to bring them in.
  PostMouseEvent(widget_, At(pane_, 30, 40), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, target);
  PostMouseEvent(widget_, At(pane_, 60, 50), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, target);
  PostMouseEvent(widget_, At(pane_, 60, 50), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, target);
  SetFocus(pane_);
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
  std::vector<UINT> seen;
  MSG msg;
  // The limit of 200 rounds turns a lost key into a failed comparison instead of an endless loop.
  for (int round = 0; round < 200 && std::find(seen.begin(), seen.end(), WM_KEYDOWN) == seen.end(); ++round) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The range runs from the first keyboard to the last mouse message and takes in other kinds
      // between them, so the list is narrowed again below.
      if (msg.hwnd == pane_ && msg.message >= WM_KEYFIRST && msg.message <= WM_MOUSELAST) seen.push_back(msg.message);
      DispatchMessage(&msg);
    }
  }
  std::vector<UINT> input;
  for (UINT m : seen) {
    // The press and everything else are left out; what counts is that move, release and key keep
    // the order in which they were posted.
    if (m == WM_MOUSEMOVE || m == WM_LBUTTONUP || m == WM_KEYDOWN) input.push_back(m);
  }
  EXPECT_EQ(input, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONUP, WM_KEYDOWN}));
  POINT cursor{};
  ASSERT_TRUE(GetCursorPos(&cursor));
  POINT moved{60, 50};
  ClientToScreen(pane_, &moved);
  // The cursor must be where the last mouse event was, (60, 50) in the pane, given in screen
  // coordinates.
  EXPECT_EQ(cursor.x, moved.x);
  EXPECT_EQ(cursor.y, moved.y);
}

TEST_F(InputTest, AModifierReleasedWhileAMenuHeldTheKeyboardIsUpForTheNextKey) {
  QWidget* target = widget_->childAt(At(pane_, 30, 40));
  ASSERT_NE(target, nullptr);
  SetFocus(pane_);
  Pump();
  // Alt opens the menu bar; its release goes to the menu, not to the window.
  QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  QApplication::sendEvent(target, &alt);
  Pump();
  // The high bit, 0x8000, is set while a key is down.
  ASSERT_NE(GetKeyState(VK_MENU) & 0x8000, 0);
  Journal::Instance().watched = {WM_KEYDOWN, WM_SYSKEYDOWN};
  // Ctrl+E carries Control and no Alt among its modifiers, and its text is the control character
  // 5, as E is the fifth letter. No Ctrl press was sent, so both key states below can only come
  // from these modifiers.
  QKeyEvent e(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier, "\x05");
  QApplication::sendEvent(target, &e);
  Pump();
  EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);
  EXPECT_NE(GetKeyState(VK_CONTROL) & 0x8000, 0);
  // An Alt still taken as held would give WM_SYSKEYDOWN here, which is watched so that it would
  // show.
  ExpectSequence(Journal::Instance().events, {{pane_, WM_KEYDOWN, 'E', kAnyL}});
  // Releases E and Ctrl so that the test ends with neither key down.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_E, Qt::ControlModifier, "\x05");
  QApplication::sendEvent(target, &release);
  QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  QApplication::sendEvent(target, &ctrlUp);
  Pump();
}

// Every character a key types reaches the focus window, the shifted marks and the letters of other
// layouts too.
TEST_F(InputTest, EveryTypedCharacterArrivesAsACharacter) {
  QWidget* target = widget_->childAt(At(pane_, 30, 40));
  ASSERT_NE(target, nullptr);
  SetFocus(pane_);
  Pump();
  // `key` and `text` are what Qt reports and `vk` the key code expected for it. A shifted mark is
  // expected under the code of its key on a US keyboard: "(" gives '9' and "!" gives '1'.
  struct Case {
    int key;
    const char* text;
    WPARAM vk;
  };
  const Case cases[] = {{Qt::Key_Underscore, "_", VK_OEM_MINUS}, {Qt::Key_ParenLeft, "(", '9'},
                        {Qt::Key_Exclam, "!", '1'},          {Qt::Key_Question, "?", VK_OEM_2},
                        {Qt::Key_Eacute, "\u00e9", 0xE7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Drops what was recorded before, so that each case is compared from its own first message.
    Journal::Instance().Take();
    Journal::Instance().watched = {WM_KEYDOWN, WM_CHAR};
    const QString text = QString::fromUtf8(c.text);
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    Pump();
    ExpectSequence(Journal::Instance().Take(), {{pane_, WM_KEYDOWN, c.vk, kAnyL}, {pane_, WM_CHAR, text.at(0).unicode(), kAnyL}});
  }
}

TEST_F(InputTest, DoubleClicksOnlyForClassesThatAskForThem) {
  // `second` is the message that the second of two quick presses should give.
  struct Case {
    HWND* hwnd;
    UINT second;
  };
  for (Case c : {Case{&pane_, WM_LBUTTONDBLCLK}, Case{&other_, WM_LBUTTONDOWN}}) {
    Journal::Instance().watched = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    // Events with chosen times: the two presses 100 ms apart, then a third press long after.
    for (ULONG time : {1000u, 1100u}) {
      // Presses at 1000 and 1100, each released 10 ms later.
      SendMouse(QEvent::MouseButtonPress, At(*c.hwnd, 20, 20), time);
      SendMouse(QEvent::MouseButtonRelease, At(*c.hwnd, 20, 20), time + 10);
    }
    Pump();
    std::vector<UINT> got;
    for (const auto& e : Journal::Instance().Take()) {
      EXPECT_EQ(e.hwnd, *c.hwnd);
      got.push_back(e.message);
    }
    // Only the third message differs between the windows: the class without the style gets a
    // second plain press.
    EXPECT_EQ(got, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, c.second, WM_LBUTTONUP}));
    // As Qt delivers a double click: its own double-click event right after the second press.
    Journal::Instance().watched = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    // 900 ms after the previous press, so this one starts afresh instead of pairing with it.
    SendMouse(QEvent::MouseButtonPress, At(*c.hwnd, 20, 20), 2000);
    SendMouse(QEvent::MouseButtonRelease, At(*c.hwnd, 20, 20), 2010);
    SendMouse(QEvent::MouseButtonPress, At(*c.hwnd, 20, 20), 2100);
    // Same time and place as the press before it. It must add no message: five events give four
    // messages.
    SendMouse(QEvent::MouseButtonDblClick, At(*c.hwnd, 20, 20), 2100);
    SendMouse(QEvent::MouseButtonRelease, At(*c.hwnd, 20, 20), 2110);
    Pump();
    got.clear();
    for (const auto& e : Journal::Instance().Take()) got.push_back(e.message);
    const std::vector<UINT> qtOrder = c.second == WM_LBUTTONDBLCLK
                                          ? std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}
                                          : std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
    EXPECT_EQ(got, qtOrder);
    // Too late, or too far, for a double click.
    Journal::Instance().watched = {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK};
    SendMouse(QEvent::MouseButtonPress, At(*c.hwnd, 20, 20), 3000);
    SendMouse(QEvent::MouseButtonRelease, At(*c.hwnd, 20, 20), 3010);
    // Only 100 ms later, but 6 pixels to the right, so it is too far away.
    SendMouse(QEvent::MouseButtonPress, At(*c.hwnd, 26, 20), 3100);
    SendMouse(QEvent::MouseButtonRelease, At(*c.hwnd, 26, 20), 3110);
    // Same place as the last press, but 600 ms later, so it is too late. All three presses stay
    // plain, even for the class that asks for double clicks.
    SendMouse(QEvent::MouseButtonPress, At(*c.hwnd, 26, 20), 3700);
    SendMouse(QEvent::MouseButtonRelease, At(*c.hwnd, 26, 20), 3710);
    Pump();
    got.clear();
    for (const auto& e : Journal::Instance().Take()) got.push_back(e.message);
    EXPECT_EQ(got, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDOWN}));
  }
}

TEST_F(InputTest, TheWheelTurnsForTheFocusWindowAndBubblesToTheParent) {
  SetFocus(pane_);
  Journal::Instance().watched = {WM_MOUSEWHEEL};
  const QPoint local = At(other_, 5, 5);
  // The pointer is over the other child while the pane has the focus, so the two possible targets
  // differ. An angle of -120 is one notch, equal to -WHEEL_DELTA.
  QWheelEvent wheel(local, widget_->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget_->childAt(local), &wheel);
  Pump();
  auto got = Journal::Instance().Take();
  // DefWindowProc hands what the pane leaves to the parent.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].hwnd, pane_);
  EXPECT_EQ(got[1].hwnd, top_);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), -WHEEL_DELTA);
  EXPECT_EQ(GET_KEYSTATE_WPARAM(got[0].wParam), MK_CONTROL);
}

TEST_F(InputTest, TimersArriveThroughTheQtLoopAndKeyStateFollowsInput) {
  Journal::Instance().watched = {WM_TIMER};
  // With no callback the timer arrives as WM_TIMER, with its id, 7, in wParam.
  ASSERT_TRUE(SetTimer(pane_, 7, 10, nullptr));
  MSG msg;
  // GetMessage sleeps in the Qt loop until the timer is due.
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.hwnd, pane_);
  EXPECT_EQ(msg.wParam, 7u);
  // Stopped here so that no further ticks mix with the keyboard part below.
  KillTimer(pane_, 7);

  SetFocus(pane_);
  QTest::keyPress(widget_, Qt::Key_Shift);
  // The key state is read only after the message has been pumped, both for the press and for the
  // release.
  Pump();
  EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
  QTest::keyRelease(widget_, Qt::Key_Shift);
  Pump();
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
}

}  // namespace
}  // namespace vs::ui::testing
