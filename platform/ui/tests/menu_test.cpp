// Menus from resources: states by command and by position, the update and command messages of a
// pop-up menu, swapping a frame's menu, and accelerators.
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "kernel/modules.h"
#include "kernel/resources.h"
#include "ui/cursors.h"
#include "ui/default_processing.h"
#include "ui/menus.h"
#include "ui/tests/ui_test_support.h"

namespace vs::ui::testing {
namespace {

// These ids have to match the items of menu resource 100: kSave is the second item of the first
// pop-up, and kCopy and kPaste are the two items of the second.
constexpr UINT kOpen = 201, kSave = 202, kExit = 203, kCopy = 211, kPaste = 212;

// Loads menu 100 afresh for each test, so a check mark or grayed state set by one test is not
// there for the next.
class MenuTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    bar_ = LoadMenu(GetModuleHandle(nullptr), MAKEINTRESOURCE(100));
    // A fatal failure here skips the test body, which is why the tests use bar_ without checking
    // it again.
    ASSERT_TRUE(bar_);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so bar_ can still be null
    // here.
    DestroyMenu(bar_);
    UiTest::TearDown();
  }
  HMENU bar_ = nullptr;
};

TEST_F(MenuTest, AResourceMenuAnswersByCommandAndByPosition) {
  ASSERT_EQ(GetMenuItemCount(bar_), 2);
  HMENU file = GetSubMenu(bar_, 0);
  ASSERT_TRUE(file);
  EXPECT_EQ(GetMenuItemCount(file), 4);
  // Positions count from 0 and include separators: Open is 0, Save is 1 and the separator is 2.
  EXPECT_EQ(GetMenuItemID(file, 1), kSave);
  EXPECT_EQ(GetMenuItemID(bar_, 0), 0xFFFFFFFFu);  // a pop-up has no command
  // For a pop-up the low byte holds the flags and the next byte the number of its items. With four
  // items that is 0x10 | 0x400 = 0x410.
  EXPECT_EQ(GetMenuState(bar_, 0, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (4 << 8)));
  EXPECT_TRUE(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR);
  char text[32];
  // The count leaves out the terminating null: 8 characters for "&Open...", 1 for the tab and 6
  // for "Ctrl+O" make 15.
  EXPECT_EQ(GetMenuString(bar_, kOpen, text, sizeof(text), MF_BYCOMMAND), 15);
  EXPECT_STREQ(text, "&Open...\tCtrl+O");

  // One way of addressing Save: `item` is a command id or a position depending on `how`, and
  // `enablePrevious` is the state the first EnableMenuItem must report.
  struct Case {
    UINT item;
    UINT how;
    DWORD enablePrevious;
  };
  // By command the bar finds items inside its pop-ups; by position only its own.
  for (Case c : {Case{kSave, MF_BYCOMMAND, MF_GRAYED}, Case{1, MF_BYPOSITION, MF_GRAYED}}) {
    // Position 1 has to be asked of the pop-up itself, since position 1 of the bar is the second
    // pop-up and not Save.
    HMENU menu = c.how == MF_BYCOMMAND ? bar_ : file;
    // EnableMenuItem and CheckMenuItem return the state from before the call, so each expectation
    // in this loop also proves that the preceding change took effect.
    EXPECT_EQ(EnableMenuItem(menu, c.item, c.how | MF_ENABLED), c.enablePrevious);
    EXPECT_EQ(GetMenuState(menu, c.item, c.how) & (MF_GRAYED | MF_DISABLED), 0u);
    EXPECT_EQ(CheckMenuItem(menu, c.item, c.how | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(menu, c.item, c.how | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    // Grays Save again, because the second case reaches the same item by position and expects to
    // find it grayed as well.
    EXPECT_EQ(EnableMenuItem(menu, c.item, c.how | MF_GRAYED), static_cast<DWORD>(MF_ENABLED));
  }
  // No item has command 999, and the bar has just positions 0 and 1, so both calls answer -1 as an
  // unsigned value.
  EXPECT_EQ(EnableMenuItem(bar_, 999, MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_EQ(EnableMenuItem(bar_, 5, MF_BYPOSITION), 0xFFFFFFFFu);
  // The address of a local buffer is not null but is no menu either. The return value is the same
  // as for a missing item, so the last error is what tells the two failures apart.
  EXPECT_EQ(EnableMenuItem(reinterpret_cast<HMENU>(&text), kOpen, MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

TEST_F(MenuTest, APopupMenuSendsItsUpdateMessagesAndPostsTheChosenCommand) {
  HWND frame = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
  ASSERT_TRUE(frame);
  HMENU edit = GetSubMenu(bar_, 1);
  // The window brings the items up to date as the pop-up opens.
  Journal::Instance().handlers[frame] = [](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
    if (message == WM_INITMENUPOPUP) {
      auto popup = reinterpret_cast<HMENU>(wParam);
      CheckMenuItem(popup, kCopy, MF_BYCOMMAND | MF_CHECKED);
      EnableMenuItem(popup, kPaste, MF_BYCOMMAND | MF_GRAYED);
    }
    return false;
  };
  // Limits the journal to these three messages, so that painting and activation do not upset the
  // counts and positions checked below.
  Journal::Instance().watched = {WM_INITMENU, WM_INITMENUPOPUP, WM_COMMAND};
  bool shownChecked = false, pasteDisabled = false;
  // TrackPopupMenu does not return until the menu closes, so the choice has to be queued before
  // the call. The timer then fires inside the menu's own event loop, when the items already show
  // what the window's handler set.
  auto choose = [&](int index) {
    // The index is copied because the parameter is gone when the timer fires. The two flags can be
    // captured by reference because the timer runs while the test is still inside TrackPopupMenu.
    QTimer::singleShot(0, [&, index] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_TRUE(menu);
      auto actions = menu->actions();
      ASSERT_EQ(actions.size(), 2);
      shownChecked = actions[0]->isChecked();
      pasteDisabled = !actions[1]->isEnabled();
      // Making the action active and pressing Return chooses it without depending on where the
      // item is drawn.
      menu->setActiveAction(actions[index]);
      QTest::keyClick(menu, Qt::Key_Return);
    });
  };
  choose(0);
  EXPECT_TRUE(TrackPopupMenu(edit, TPM_RIGHTBUTTON, 120, 120, 0, frame, nullptr));
  // The chosen command is posted, not sent, so it reaches the window once the queue is pumped.
  Pump();
  EXPECT_TRUE(shownChecked);
  EXPECT_TRUE(pasteDisabled);
  auto got = Journal::Instance().Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_INITMENU));
  // For a pop-up tracked on its own, WM_INITMENU and WM_INITMENUPOPUP both name that same pop-up.
  // With a menu bar the first one names the bar.
  EXPECT_EQ(got[0].wParam, reinterpret_cast<WPARAM>(edit));
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_INITMENUPOPUP));
  EXPECT_EQ(got[1].wParam, reinterpret_cast<WPARAM>(edit));
  EXPECT_EQ(got[2].message, static_cast<UINT>(WM_COMMAND));
  // A high word of 0 marks a command that comes from a menu; an accelerator puts 1 there.
  EXPECT_EQ(got[2].wParam, MAKEWPARAM(kCopy, 0));

  // With TPM_RETURNCMD the command is answered instead of posted.
  choose(0);
  // TPM_NONOTIFY also holds back the two update messages, so the journal stays empty, and kCopy,
  // 211, comes back as the result itself.
  EXPECT_EQ(TrackPopupMenu(edit, TPM_RETURNCMD | TPM_NONOTIFY, 120, 120, 0, frame, nullptr), static_cast<BOOL>(kCopy));
  Pump();
  EXPECT_TRUE(Journal::Instance().Take().empty());
}

// Acts on the pop-up menu whose first item starts with `first` once it is open; gives up (closing
// whatever is open) rather than hang the run.
void OnPopup(const QString& first, std::function<void(QMenu*)> act, int tries = 400) {
  // Looks every 2 ms, at most 401 times with the default count. The text and the action are
  // captured by value, since OnPopup has returned long before the timer fires.
  QTimer::singleShot(2, [first, act, tries] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Comparing the first item's text tells the pop-ups apart, so a wait for "&Copy" goes on
    // polling while the menu that starts with "&Open" is showing.
    if (menu && !menu->actions().isEmpty() && menu->actions()[0]->text().startsWith(first)) return act(menu);
    if (tries > 0) return OnPopup(first, act, tries - 1);
    // Closing the pop-up ends the loop it runs, so the test goes on to fail its expectations.
    if (QWidget* open = QApplication::activePopupWidget()) open->close();
  });
}

TEST_F(MenuTest, AFramesMenuBarOpensByClickF10OrAltMnemonicAndPostsTheChosenCommand) {
  HWND frame = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(SetMenu(frame, bar_));
  Pump();
  HMENU file = GetSubMenu(bar_, 0), edit = GetSubMenu(bar_, 1);
  QWidget* widget = TopLevelWidget(frame);
  ASSERT_TRUE(widget);
  Journal::Instance().watched = {WM_INITMENU, WM_INITMENUPOPUP, WM_COMMAND};

  // The first bar item starts at the band's left, just above the client area.
  POINT client{0, 0};
  ClientToScreen(frame, &client);
  RECT window;
  GetWindowRect(frame, &window);
  // The same spot is needed in two forms: mouseClick takes it relative to the widget, hence the
  // subtraction of the window's origin, while WM_NCHITTEST takes screen coordinates. Half of
  // kMenuHeight above the client area is the middle of the menu band, and 4 pixels in is inside
  // its first item.
  const QPoint onFile(client.x - window.left + 4, client.y - window.top - kMenuHeight / 2);
  EXPECT_EQ(SendMessage(frame, WM_NCHITTEST, 0, MAKELPARAM(client.x + 4, client.y - kMenuHeight / 2)), HTMENU);
  bool saveDisabled = false;
  // Queued before the click so that it is already waiting when the pop-up opens.
  OnPopup("&Open", [&](QMenu* menu) {
    // This frame has no handler that changes items, so Save is disabled here because the resource
    // says so.
    saveDisabled = !menu->actions()[1]->isEnabled();
    menu->setActiveAction(menu->actions()[0]);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, onFile);
  Pump();
  EXPECT_TRUE(saveDisabled);
  auto got = Journal::Instance().Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_INITMENU));
  EXPECT_EQ(got[0].wParam, reinterpret_cast<WPARAM>(bar_));
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_INITMENUPOPUP));
  EXPECT_EQ(got[1].wParam, reinterpret_cast<WPARAM>(file));
  // The low word of lParam is the position of the pop-up in the bar: 0 for the first and, after
  // the move to the right further down, 1 for the second.
  EXPECT_EQ(got[1].lParam, 0);
  EXPECT_EQ(got[2].message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(got[2].wParam, MAKEWPARAM(kOpen, 0));

  // F10 opens the first pop-up; Right moves to the next item's, where Enter chooses.
  OnPopup("&Open", [](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Right); });
  // Both waits run side by side. This one finds no match until the Right key has replaced the
  // first pop-up with the second.
  OnPopup("&Copy", [](QMenu* menu) {
    menu->setActiveAction(menu->actions()[0]);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QTest::keyClick(widget, Qt::Key_F10);
  Pump();
  got = Journal::Instance().Take();
  // Moving along the bar is one session: a single WM_INITMENU, one WM_INITMENUPOPUP for each of
  // the two pop-ups, then the command.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_INITMENU));
  EXPECT_EQ(got[1].wParam, reinterpret_cast<WPARAM>(file));
  EXPECT_EQ(got[2].message, static_cast<UINT>(WM_INITMENUPOPUP));
  EXPECT_EQ(got[2].wParam, reinterpret_cast<WPARAM>(edit));
  EXPECT_EQ(got[2].lParam, 1);
  EXPECT_EQ(got[3].message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(got[3].wParam, MAKEWPARAM(kCopy, 0));

  // Alt with an item's mnemonic opens that item's pop-up straight away.
  OnPopup("&Copy", [](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
  QTest::keyClick(widget, Qt::Key_E, Qt::AltModifier);
  Pump();
  got = Journal::Instance().Take();
  // Escape chooses nothing, so there is no WM_COMMAND, and the first pop-up gets no update message
  // because it was never opened.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_INITMENUPOPUP));
  EXPECT_EQ(got[1].wParam, reinterpret_cast<WPARAM>(edit));
}

TEST_F(MenuTest, PostedMessagesAndTimersKeepArrivingWhileAPopupMenuIsOpen) {
  HWND frame = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
  ASSERT_TRUE(frame);
  // A message from the private WM_USER range, so that no system message can be mistaken for it.
  constexpr UINT kPosted = WM_USER + 7;
  Journal::Instance().watched = {kPosted, WM_TIMER};
  ASSERT_TRUE(SetTimer(frame, 5, 1, nullptr));
  bool heardWhileOpen = false;
  OnPopup("&Copy", [&](QMenu* menu) {
    PostMessage(frame, kPosted, 0, 0);
    // The menu stays open until both have been dispatched (or the wait runs out).
    auto wait = std::make_shared<std::function<void(int)>>();
    *wait = [&, menu, wait](int left) {
      // Reads the events in place instead of calling Take, which would empty the journal: the
      // message and the timer may arrive in different rounds and must both still be there.
      auto& events = Journal::Instance().events;
      bool posted = false, timer = false;
      for (const Event& e : events) {
        posted = posted || e.message == kPosted;
        timer = timer || e.message == WM_TIMER;
      }
      // Two hundred rounds of 5 ms give about a second. Escape is pressed in either case, since
      // TrackPopupMenu returns once the menu closes.
      if ((posted && timer) || left == 0) {
        heardWhileOpen = posted && timer;
        QTest::keyClick(menu, Qt::Key_Escape);
        return;
      }
      QTimer::singleShot(5, [wait, left] { (*wait)(left - 1); });
    };
    (*wait)(200);
  });
  // With TPM_RETURNCMD a result of 0 means that the menu was closed without a choice.
  EXPECT_TRUE(TrackPopupMenu(GetSubMenu(bar_, 1), TPM_RETURNCMD, 120, 120, 0, frame, nullptr) == 0);
  KillTimer(frame, 5);
  EXPECT_TRUE(heardWhileOpen);
}

TEST_F(MenuTest, SwappingAFramesMenuResizesItsClientArea) {
  HWND frame = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
  ASSERT_TRUE(frame);
  RECT plain, withMenu, swapped;
  GetClientRect(frame, &plain);
  HMENU other = LoadMenu(GetModuleHandle(nullptr), MAKEINTRESOURCE(101));
  ASSERT_TRUE(other);
  ASSERT_TRUE(SetMenu(frame, bar_));
  EXPECT_EQ(GetMenu(frame), bar_);
  GetClientRect(frame, &withMenu);
  // The first menu is merely detached from the frame here and not destroyed, so TearDown can still
  // destroy it.
  ASSERT_TRUE(SetMenu(frame, other));
  EXPECT_EQ(GetMenu(frame), other);
  GetClientRect(frame, &swapped);
  // The menu band takes its height from the client area while the frame keeps its outer size.
  // Exchanging one bar for another therefore changes nothing, and removing the bar gives the
  // height back.
  EXPECT_LT(withMenu.bottom, plain.bottom);
  EXPECT_EQ(swapped.bottom, withMenu.bottom);
  ASSERT_TRUE(SetMenu(frame, nullptr));
  GetClientRect(frame, &swapped);
  EXPECT_EQ(swapped.bottom, plain.bottom);
  EXPECT_TRUE(IsMenu(other));  // the swapped-out menu stays the caller's
  DestroyMenu(other);
  EXPECT_FALSE(IsMenu(other));
}

TEST_F(MenuTest, AcceleratorsSendCommandsUnlessTheirItemIsDisabled) {
  HWND frame = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
  ASSERT_TRUE(frame);
  SetMenu(frame, bar_);
  HACCEL keys = LoadAccelerators(GetModuleHandle(nullptr), MAKEINTRESOURCE(102));
  ASSERT_TRUE(keys);
  QWidget* widget = TopLevelWidget(frame);
  ASSERT_TRUE(widget);
  Journal::Instance().watched = {WM_COMMAND};
  for (Qt::Key key : {Qt::Key_O, Qt::Key_S, Qt::Key_X}) QTest::keyClick(widget, key, Qt::ControlModifier);
  MSG msg;
  int translated = 0;
  // Several rounds, because keys and commands can reach the queue only after Qt has processed
  // further events.
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::processEvents();
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A translated key must not be dispatched as well, or the window would see both the command
      // and the key press.
      if (TranslateAccelerator(frame, keys, &msg)) {
        ++translated;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  EXPECT_EQ(translated, 2);  // Ctrl+O and the disabled Ctrl+S are eaten; Ctrl+X is not in the table
  auto got = Journal::Instance().Take();
  ASSERT_EQ(got.size(), 1u);
  // The 1 in the high word marks an accelerator. Ctrl+S was translated too, but its item is
  // grayed, so kOpen is the one command that arrives.
  EXPECT_EQ(got[0].wParam, MAKEWPARAM(kOpen, 1));
  DestroyAcceleratorTable(keys);
  (void)kExit;
}

// The item's state is the one the window gives it when its pop-up would open now, not the one a
// pop-up last showed: a window that enables Save there lets Ctrl+S through, one that disables Open
// stops Ctrl+O.
TEST_F(MenuTest, AcceleratorsTakeTheStateTheWindowGivesTheItemNow) {
  HWND frame = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
  ASSERT_TRUE(frame);
  SetMenu(frame, bar_);
  HACCEL keys = LoadAccelerators(GetModuleHandle(nullptr), MAKEINTRESOURCE(102));
  ASSERT_TRUE(keys);
  int initialised = 0;
  Journal::Instance().handlers[frame] = [&](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
    if (message != WM_INITMENUPOPUP) return false;
    ++initialised;
    // This reverses the states in the resource, where Save is grayed and Open is enabled. If the
    // stored states were used, kOpen would arrive instead of kSave.
    EnableMenuItem(reinterpret_cast<HMENU>(wParam), kSave, MF_BYCOMMAND | MF_ENABLED);
    EnableMenuItem(reinterpret_cast<HMENU>(wParam), kOpen, MF_BYCOMMAND | MF_GRAYED);
    return true;
  };
  Journal::Instance().watched = {WM_COMMAND};
  QWidget* widget = TopLevelWidget(frame);
  ASSERT_TRUE(widget);
  for (Qt::Key key : {Qt::Key_S, Qt::Key_O}) QTest::keyClick(widget, key, Qt::ControlModifier);
  MSG msg;
  int translated = 0;
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::processEvents();
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (TranslateAccelerator(frame, keys, &msg)) {
        ++translated;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  EXPECT_EQ(translated, 2);
  // The window is asked once for each of the two keys, so an answer given for Ctrl+S is not reused
  // for Ctrl+O.
  EXPECT_EQ(initialised, 2);
  auto got = Journal::Instance().Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].wParam, MAKEWPARAM(kSave, 1));
  DestroyAcceleratorTable(keys);
}

TEST_F(MenuTest, CursorsComeFromResourcesAndTheStandardSetAndFollowTheHitTest) {
  HCURSOR hand = LoadCursor(GetModuleHandle(nullptr), MAKEINTRESOURCE(300));
  ASSERT_TRUE(hand);
  // Loading the same cursor again gives the same handle, which is what lets the checks below
  // compare handles.
  EXPECT_EQ(LoadCursor(GetModuleHandle(nullptr), MAKEINTRESOURCE(300)), hand);
  EXPECT_EQ(LoadCursor(GetModuleHandle(nullptr), MAKEINTRESOURCE(301)), nullptr);
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  ASSERT_TRUE(arrow);
  EXPECT_EQ(LoadCursor(nullptr, IDC_ARROW), arrow);
  EXPECT_NE(LoadCursor(nullptr, IDC_SIZEWE), arrow);
  EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(1)), nullptr);
  // SetCursor returns the cursor that was current before, so this first call just sets a known
  // starting point.
  SetCursor(hand);
  EXPECT_EQ(SetCursor(arrow), hand);
  EXPECT_EQ(SetCursor(reinterpret_cast<HCURSOR>(&hand)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_CURSOR_HANDLE));
  // Components without the UI library reach the same cursors through the platform's forwarders.
  EXPECT_EQ(vs::user::LoadCursor(nullptr, IDC_ARROW), arrow);
  // The answer is still the arrow, which shows that the rejected handle above did not change the
  // current cursor.
  EXPECT_EQ(vs::user::SetCursor(hand), arrow);
  EXPECT_EQ(GetCursor(), hand);
  SetCursor(arrow);

  // DefWindowProc's WM_SETCURSOR shows the sizing arrows over a sizing border.
  HWND frame = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
  ASSERT_TRUE(frame);
  QWidget* widget = TopLevelWidget(frame);
  ASSERT_TRUE(widget);
  // One pixel in from the left is on the sizing border, and half way down the 200 pixel frame is
  // far from the corners, which would give a diagonal arrow.
  QTest::mouseMove(widget, QPoint(1, 100));
  Pump();
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZEWE));
  QTest::mouseMove(widget, QPoint(150, 100));
  Pump();
  EXPECT_EQ(GetCursor(), arrow);
}

}  // namespace
}  // namespace vs::ui::testing
