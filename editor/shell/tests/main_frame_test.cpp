// The main frame of a started application, offscreen: its menus, accelerators, tool bar, Control
// menu, closing, CD items and picture (and the picture once more under Xvfb).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <span>

#include "editor/shell/control_menu.h"
#include "editor/shell/main_frame.h"
#include "editor/kit/progress_dialog.h"
#include "editor/shell/qn_app.h"
#include "editor/kit/resource.h"
#include "kernel/resource_format.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "shell_test_support.h"
#include "ui/controls.h"
#include "ui/framework/view.h"
#include "ui/tests/ui_test_support.h"

namespace {

using namespace shell_test;

struct Item {
  UINT id;  // 0 for a separator, -1 for a pop-up
  std::string text;
};

// Reads a menu back by position, so that separators and pop-ups are counted as well. Positions
// used elsewhere in these tests, such as 6 for Burn CD in the File menu, include the separators.
std::vector<Item> ItemsOf(HMENU menu) {
  std::vector<Item> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    // Cleared for each item, because a separator has no text and must come out as an empty string.
    char text[128] = {};
    GetMenuString(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
    const UINT id = GetSubMenu(menu, i) ? static_cast<UINT>(-1) : GetMenuItemID(menu, i);
    items.push_back({id, text});
  }
  return items;
}

void ExpectItems(HMENU menu, std::vector<Item> expected, const char* where) {
  const auto got = ItemsOf(menu);
  // Ends this helper when the counts differ, which keeps the loop from reading past the shorter
  // list. The calling test goes on with its next menu.
  ASSERT_EQ(got.size(), expected.size()) << where;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, expected[i].id) << where << " item " << i;
    EXPECT_EQ(got[i].text, expected[i].text) << where << " item " << i;
  }
}

// A document type of the test, for the cases that need one.
class CTestDoc : public CDocument {
  DECLARE_DYNCREATE(CTestDoc)
};
IMPLEMENT_DYNCREATE(CTestDoc, CDocument)
class CTestView : public CView {
  DECLARE_DYNCREATE(CTestView)
 public:
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(CTestView, CView)

// A controller whose state the test sets.
class FakeController : public ControllerLink {
 public:
  LONG state = 1;
  bool recording = false, paused = false;
  LONG GetSoundCtrlState() override { return state; }
  bool IsRecording() override { return recording; }
  bool IsPaused() override { return paused; }
};

// Starts the whole application for each test, with its data and settings kept apart. The order
// matters: the private folder comes first, then the UI, then the stored position, since
// InitInstance builds the frame from what it finds there.
class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    // A plain normal placement, so that the picture is the same everywhere.
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // A normal window at 20,20 of 640 by 480 pixels: 660 - 20 and 500 - 20.
    const std::string position = "0:1:-1:-1:-1:-1:20:20:660:500";
    RegSetValueExA(key, "Position", 0, REG_SZ, reinterpret_cast<const BYTE*>(position.c_str()),
                   static_cast<DWORD>(position.size() + 1));
    RegCloseKey(key);
    app_ = std::make_unique<CQnApp>();
    ASSERT_TRUE(app_->InitInstance());
    Pump();
  }
  void TearDown() override {
    // A controller set by a test was local to it and is gone by now, so the frame must forget it
    // before its window is destroyed.
    if (Frame()) Frame()->SetControllerView(nullptr);
    // A test may have closed the frame itself, so both the object and its window are checked
    // first.
    if (app_->m_pMainWnd && app_->m_pMainWnd->m_hWnd) app_->m_pMainWnd->DestroyWindow();
    Pump();
    app_->ExitInstance();
    app_.reset();
    vs::ui::StopUi();
  }
  CMainFrame* Frame() const { return app_->MainFrame(); }
  // The positions on the menu bar are 0 File, 1 View, 2 Control and 3 Help.
  HMENU Popup(int index) const { return GetSubMenu(GetMenu(Frame()->m_hWnd), index); }
  // Not part of SetUp, because the frame behaves differently without a template: it may then
  // always close, for example.
  void AddTemplate() {
    app_->AddDocTemplate(std::make_unique<CMultiDocTemplate>(IDR_MULTITRACK, RUNTIME_CLASS(CTestDoc),
                                                             RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(CTestView)));
  }
  // Runs the update handlers first, since an item's state is worked out at that moment. The id
  // must be in the given pop-up: for an unknown one GetMenuState answers -1, whose bits would read
  // as grayed too.
  UINT StateOf(HMENU popup, UINT id) {
    Frame()->UpdateMenuItems(popup);
    return GetMenuState(popup, id, MF_BYCOMMAND);
  }
  std::unique_ptr<CQnApp> app_;
};

// Compares the ids, the order and the full texts, including the accelerator text after the tab.
// The Control menu is seen here as loaded, with its one item.
TEST_F(MainFrameTest, MenusHoldTheirItemsTextsAndAcceleratorTexts) {
  HMENU bar = GetMenu(Frame()->m_hWnd);
  ExpectItems(bar, {{UINT(-1), "&File"}, {UINT(-1), "&View"}, {UINT(-1), "&Control"}, {UINT(-1), "&Help"}}, "401");
  ExpectItems(GetSubMenu(bar, 0),
              {{57600, "&New\tCtrl+N"}, {57601, "&Open...\tCtrl+O"}, {57602, "&Close\tCtrl+W"}, {0, ""},
               {1103, "Extract Audio fro&m CD..."}, {0, ""}, {UINT(-1), "&Burn CD"}, {0, ""}, {1100, "Se&ttings..."},
               {1101, "A&udio Device Settings..."}, {0, ""}, {1127, "Open Files as Mu&ltichannel Documents"}, {0, ""},
               {57616, "Recent File"}, {0, ""}, {57665, "E&xit\tAlt+F4,Ctrl+Q"}},
              "401 File");
  ExpectItems(GetSubMenu(GetSubMenu(bar, 0), 6),
              {{1104, "Burn CD from active &window..."}, {1105, "Burn CD from audio fi&les..."}}, "401 Burn CD");
  ExpectItems(GetSubMenu(bar, 1),
              {{59392, "Tool&bar"}, {59393, "&Status Bar"}, {0, ""}, {1013, "&Controller\tAlt+1"},
               {1022, "Mi&xer\tAlt+2"}, {1019, "Marker &List\tAlt+3"}, {1012, "Selec&tion Control\tAlt+4"},
               {1004, "&Video Preview\tAlt+5"}, {1119, "Effect L&auncher\tAlt+6"}, {1074, "Fre&quency Analysis\tAlt+7"},
               {1114, "Surround &Panner\tAlt+8"}},
              "401 View");
  ExpectItems(GetSubMenu(bar, 2), {{1054, "Recording &Control..."}}, "401 Control");
  ExpectItems(GetSubMenu(bar, 3),
              {{57666, "&Contents"}, {0, ""}, {1092, "&Velnor Online"}, {0, ""}, {57664, "&About VelnorSound5..."}},
              "401 Help");
  // A menu loaded here isn't attached to a window, so the test has to destroy it itself.
  HMENU context = LoadMenu(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDR_FRAME_CONTEXT));
  ExpectItems(GetSubMenu(context, 0),
              {{57600, "&New"}, {57601, "&Open..."}, {0, ""}, {1100, "S&ettings..."}, {1101, "Audio Device &Settings..."},
               {0, ""}, {1127, "Open Fi&les as Multichannel Documents"}, {0, ""}, {1021, "P&roperties..."}},
              "414");
  DestroyMenu(context);
  HMENU add = LoadMenu(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDR_ADD_TRACK));
  // The resource wraps its commands in one outer pop-up, because only a pop-up can be shown as a
  // shortcut menu.
  ExpectItems(add, {{UINT(-1), "Add Track"}}, "406");
  ExpectItems(GetSubMenu(add, 0),
              {{1040, "Add &Mono Track\t1"}, {1041, "Add &Stereo Track\t2"}, {1042, "Add 5.1ch Tra&ck\t5"}}, "406 popup");
  DestroyMenu(add);
}

// Order counts in this table, as TranslateAccelerator takes the first entry that fits the key.
// Some commands appear twice because they have two keys, such as 57665, which the File menu shows
// with Alt+F4 and Ctrl+Q.
TEST_F(MainFrameTest, AcceleratorTableKeepsItsOrderAndTheFirstShiftSpaceWins) {
  std::span<const BYTE> data;
  ASSERT_TRUE(vs::kernel::FindResourceData(GetModuleHandle(nullptr), RT_ACCELERATOR, MAKEINTRESOURCE(IDR_MAINFRAME), 0, data));
  std::vector<vs::kernel::rsrc::AccelEntry> entries;
  ASSERT_TRUE(vs::kernel::rsrc::ReadAcceleratorTable(data, entries));
  const std::vector<UINT> commands = {1013,  1022,  1019,  1012,  1004,  1119,  1074,  1114,  57642, 57634, 1128,
                                      1001,  1009,  1038,  1026,  1121,  57600, 57601, 1120,  57665, 1130,  1000,
                                      57603, 57604, 1015,  57637, 57643, 57635, 1129,  57665, 57680, 57681, 57634,
                                      57637, 1021,  1049,  1050,  1051,  1055,  57602, 57635, 57644, 57643};
  // The loop below indexes both lists, so unequal lengths have to end the test here.
  ASSERT_EQ(entries.size(), commands.size());
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].command, commands[i]) << "entry " << i;

  // Shift+Space translates to the first of its two entries.
  QWidget* widget = vs::ui::testing::TopLevelWidget(Frame()->m_hWnd);
  ASSERT_NE(widget, nullptr);
  auto& journal = vs::ui::testing::Journal::Instance();
  journal.watched = {WM_COMMAND};
  journal.events.clear();
  // The command is sent to a window of its own, where the journal notes it, so that the frame
  // doesn't carry it out.
  HWND target = CreateWindowEx(0, vs::ui::testing::JournalClass(0), "t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  // The key goes in through the widget and isn't posted as a bare message, because the translation
  // asks the keyboard state whether Shift is down.
  QTest::keyPress(widget, Qt::Key_Space, Qt::ShiftModifier);
  QTest::keyRelease(widget, Qt::Key_Space, Qt::ShiftModifier);
  QCoreApplication::processEvents();
  MSG msg;
  bool translated = false;
  // The messages are taken from the queue by hand and not dispatched, so that nothing else
  // translates the key first.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE) translated = TranslateAccelerator(target, Frame()->m_hAccelTable, &msg);
  }
  EXPECT_TRUE(translated);
  const auto events = journal.Take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(LOWORD(events[0].wParam), 1051u);
  DestroyWindow(target);
}

// The 37 positions are 32 buttons and 5 separators, which have the id 0. The position of a button
// also counts the separators before it.
TEST_F(MainFrameTest, ToolBarHoldsItsButtonsAndSeparatorsInOrderAndRedirectsTheAddTrackTip) {
  const std::vector<UINT> ids = {57600, 57601, 57603, 1000, 1001, 1127, 0,    57643, 57644, 57635, 57634, 57637, 1026,
                                 1027,  1028,  0,     1005, 1006, 1007, 1008, 1009,  1023,  1115,  1116,  1013,  1022,
                                 1019,  1012,  1004,  1119, 1114, 0,    2018, 0,     1054,  0,     1097};
  CToolBar& bar = Frame()->ToolBar();
  ASSERT_EQ(bar.GetCount(), static_cast<int>(ids.size()));
  int buttons = 0;
  for (int i = 0; i < bar.GetCount(); ++i) {
    EXPECT_EQ(bar.GetItemID(i), ids[static_cast<size_t>(i)]) << "position " << i;
    buttons += ids[static_cast<size_t>(i)] != 0;
  }
  EXPECT_EQ(buttons, 32);
  NMTTDISPINFO tip{};
  tip.hdr.hwndFrom = bar.m_hWnd;
  // Asks for the tip as the tool bar would. The answer for this button is the string of the
  // drop-down menu's resource id and not of its own command.
  tip.hdr.idFrom = ID_ADD_TRACK;
  tip.hdr.code = TTN_NEEDTEXT;
  Frame()->SendMessage(WM_NOTIFY, ID_ADD_TRACK, reinterpret_cast<LPARAM>(&tip));
  EXPECT_EQ(tip.lpszText, MAKEINTRESOURCE(IDR_ADD_TRACK));
  char text[64] = {};
  LoadString(tip.hinst, IDR_ADD_TRACK, text, sizeof(text));
  EXPECT_STREQ(text, "Add Track");
}

// Every button names itself in a tip, and while the pointer rests on it the status bar says what it
// does; leaving the bar gives the status bar its text back.
TEST_F(MainFrameTest, EveryToolBarButtonHasATipAndAStatusBarPrompt) {
  CToolBar& bar = Frame()->ToolBar();
  auto* status = dynamic_cast<CStatusBar*>(Frame()->GetMessageBar());
  ASSERT_NE(status, nullptr);
  // A known text, so that the end of the test can tell whether the old one was put back.
  status->SetPaneText(0, "Ready");
  // Plays the notice of the tool bar that the pointer went from one button to another. An id of 0
  // stands for no button on that side.
  const auto hot = [&](UINT from, UINT to, DWORD flags) {
    NMTBHOTITEM notice{};
    notice.hdr.hwndFrom = bar.m_hWnd;
    notice.hdr.idFrom = static_cast<UINT_PTR>(bar.GetDlgCtrlID());
    notice.hdr.code = TBN_HOTITEMCHANGE;
    notice.idOld = static_cast<int>(from);
    notice.idNew = static_cast<int>(to);
    notice.dwFlags = flags;
    Frame()->SendMessage(WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
  };
  for (int i = 0; i < bar.GetCount(); ++i) {
    const UINT id = bar.GetItemID(i);
    if (id == 0) continue;
    NMTTDISPINFO tip{};
    tip.hdr.hwndFrom = bar.m_hWnd;
    tip.hdr.idFrom = id;
    tip.hdr.code = TTN_NEEDTEXT;
    Frame()->SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&tip));
    std::string text = tip.szText;
    // A tip may be answered in the notice's own buffer or through a pointer. A pointer value below
    // 0x10000 is no address but a string's resource id, which is loaded from the module named in
    // hinst.
    if (tip.lpszText && reinterpret_cast<ULONG_PTR>(tip.lpszText) < 0x10000) {
      char loaded[128] = {};
      LoadString(tip.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(tip.lpszText)), loaded, sizeof(loaded));
      text = loaded;
    }
    EXPECT_FALSE(text.empty()) << "the tip of " << id;
    hot(0, id, 0);
    EXPECT_FALSE(std::string(status->GetPaneText(0)).empty()) << "the prompt of " << id;
    // The prompt must have replaced the text; merely finding some text would also pass if nothing
    // had happened.
    EXPECT_NE(std::string(status->GetPaneText(0)), "Ready") << "the prompt of " << id;
  }
  // Leaving from the last button, with no new one, is what brings the saved text back.
  hot(1097, 0, HICF_LEAVING);
  EXPECT_EQ(std::string(status->GetPaneText(0)), "Ready");
  // Two of the prompts as the program words them.
  hot(0, 1005, 0);
  EXPECT_EQ(std::string(status->GetPaneText(0)), "Zoom in on the time ruler");
  // Going straight from one button to the next changes the prompt without passing through the old
  // text.
  hot(1005, 1027, 0);
  EXPECT_EQ(std::string(status->GetPaneText(0)), "Add new track to the document");
  hot(1027, 0, HICF_LEAVING);
  // Menu items of the document's menu carry their prompts too.
  for (const auto& [id, prompt] : {std::pair{1010u, "Show or hide the time ruler\nTime Ruler"},
                                   std::pair{1047u, "Combine VelnorSound/DirectX/DMO/VST effects\nEffect Chain"}}) {
    char text[128] = {};
    LoadString(AfxGetInstanceHandle(), id, text, sizeof(text));
    EXPECT_STREQ(text, prompt) << id;
  }
}

TEST_F(MainFrameTest, TheAddTrackArrowDropsMenu406DownBesideTheButton) {
  CToolBarCtrl& ctrl = Frame()->ToolBar().GetToolBarCtrl();
  ASSERT_NE(ctrl.GetImageList(), nullptr);
  // One picture for each of the 32 buttons; separators take none.
  EXPECT_EQ(ctrl.GetImageList()->GetImageCount(), 32);
  ASSERT_NE(ctrl.GetDisabledImageList(), nullptr);
  EXPECT_EQ(ctrl.GetDisabledImageList()->GetImageCount(), 32);
  // The mask keeps the low byte, which holds the kind of button, and drops the state bits above
  // it.
  EXPECT_EQ(Frame()->ToolBar().GetButtonStyle(Frame()->ToolBar().CommandToIndex(ID_ADD_TRACK)) & 0xFF,
            static_cast<UINT>(BTNS_DROPDOWN));
  RECT button{};
  ASSERT_TRUE(ctrl.GetRect(ID_ADD_TRACK, &button));
  POINT corner{button.left, button.bottom};
  ClientToScreen(Frame()->ToolBar().m_hWnd, &corner);
  const int height = HIWORD(ctrl.GetButtonSize());
  QPoint shown(-1, -1);
  QStringList items;
  // The menu keeps SendMessage from returning while it is open, so the look at it is scheduled
  // beforehand and runs inside the menu's own loop. Escape then closes it and lets the test go on.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // If no menu opened, the position stays at -1,-1 and the comparison below fails instead of the
    // test hanging.
    if (!menu) return;
    shown = menu->pos();
    for (QAction* action : menu->actions()) items << action->text();
    QTest::keyClick(menu, Qt::Key_Escape);
  });
  NMTOOLBAR notice{};
  notice.hdr.hwndFrom = Frame()->ToolBar().m_hWnd;
  notice.hdr.idFrom = AFX_IDW_TOOLBAR;
  notice.hdr.code = TBN_DROPDOWN;
  notice.iItem = ID_ADD_TRACK;
  Frame()->SendMessage(WM_NOTIFY, AFX_IDW_TOOLBAR, reinterpret_cast<LPARAM>(&notice));
  // The menu's corner is the button's lower left corner moved right by the height of a button.
  EXPECT_EQ(shown, QPoint(corner.x + height, corner.y));
  EXPECT_EQ(items.size(), 3);
}

TEST_F(MainFrameTest, ControlMenuWithoutAViewHoldsOnlyRecordingControl) {
  HMENU control = Popup(2);
  // The frame brings the menu up to date when it is about to open, so the message has to come
  // before the look at its items.
  Frame()->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(control), 2);
  ExpectItems(control, {{1054, "Recording &Control..."}}, "Control");
}

// The items are a part that depends on the transport and a tail that doesn't. While stopped, the
// flag adds 1055 between the other two; while recording, 1049 is left out.
TEST(ControlMenuItems, FollowTheTransportState) {
  struct Case {
    TransportState state;
    bool start;
    std::vector<UINT> transport;
  };
  const std::vector<Case> cases = {
      {TransportState::Stopped, false, {1049, 1050}},
      {TransportState::Stopped, true, {1049, 1055, 1050}},
      {TransportState::Playing, false, {1049, 1051}},
      {TransportState::Paused, false, {1049, 1051}},
      {TransportState::Recording, false, {1050}},
      {TransportState::RecordingPaused, false, {1050, 1051}},
  };
  const std::vector<UINT> tail = {0, 1120, 1121, 0, 1053, 1052, 1056, 1057, 0, 1058, 0, 1054};
  for (const auto& c : cases) {
    std::vector<UINT> got;
    for (const auto& item : ControlMenuItems(true, c.state, c.start)) got.push_back(item.command);
    std::vector<UINT> expected = c.transport;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(got, expected) << static_cast<int>(c.state);
  }
  const auto paused = ControlMenuItems(true, TransportState::Paused, false);
  // The second item keeps its command 1051 in both states, but when paused its text offers to
  // resume.
  EXPECT_EQ(paused[1].textId, static_cast<UINT>(IDS_RESUME_PLAYING));
  // With false as the first argument neither the state nor the flag matters: one item is left.
  EXPECT_EQ(ControlMenuItems(false, TransportState::Playing, true).size(), 1u);
}

TEST_F(MainFrameTest, AKeyboardContextMenuOpensAtClientPointFourFour) {
  QPoint shown(-1, -1);
  // Scheduled before the message for the same reason as with the drop-down menu: the open menu
  // holds the call until Escape closes it.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    shown = menu->pos();
    QTest::keyClick(menu, Qt::Key_Escape);
  });
  // A position of -1,-1 means that the keyboard asked for the menu, so there is no pointer
  // position to use.
  Frame()->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Frame()->m_hWnd), MAKELPARAM(-1, -1));
  POINT expected{4, 4};
  ClientToScreen(Frame()->m_hWnd, &expected);
  EXPECT_EQ(shown, QPoint(expected.x, expected.y));
}

TEST_F(MainFrameTest, ShiftCloseSavesTheLayoutAndKeepsTheWindow) {
  QWidget* widget = vs::ui::testing::TopLevelWidget(Frame()->m_hWnd);
  ASSERT_NE(widget, nullptr);
  Frame()->MoveWindow(30, 40, 600, 420);
  Pump();
  // Pressed through the widget, so that GetKeyState sees the key while the close message is
  // handled.
  QTest::keyPress(widget, Qt::Key_Shift);
  Pump();
  // A negative state means the key is down. Without it the close below would be an ordinary one
  // and would take the frame away.
  ASSERT_LT(GetKeyState(VK_SHIFT), 0);
  Frame()->SendMessage(WM_CLOSE);
  // Released before the checks, so that a failed one doesn't leave Shift down for the tests that
  // follow.
  QTest::keyRelease(widget, Qt::Key_Shift);
  Pump();
  ASSERT_TRUE(IsWindow(Frame()->m_hWnd));
  const std::string position = ReadString(HKEY_CURRENT_USER, kSettingsKey, "Position");
  // The stored rectangle has edges and not sizes: 30 + 600 = 630 and 40 + 420 = 460.
  EXPECT_NE(position.find(":30:40:630:460"), std::string::npos) << position;
  DWORD bars = 0;
  // Either of the two forms counts as a saved tool bar layout: a summary with a number of bars, or
  // the entry of the first bar.
  EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, "Software\\Velnor\\VelnorSound5 US\\ToolBars\\State-Summary", "Bars", bars) ||
              ReadString(HKEY_CURRENT_USER, "Software\\Velnor\\VelnorSound5 US\\ToolBars\\State-Bar0", "BarID") !=
                  "<no key>");
}

// The session query and CanCloseAll give the same verdict: with a template present, controller
// states 2 and 3 refuse and state 1 allows.
TEST_F(MainFrameTest, ARunningControllerRefusesTheSessionEnd) {
  FakeController controller;
  Frame()->SetControllerView(&controller);
  // Without a document template everything may close.
  EXPECT_TRUE(Frame()->CanCloseAll());
  AddTemplate();
  controller.state = 2;
  EXPECT_FALSE(Frame()->SendMessage(0x0011 /* WM_QUERYENDSESSION */));
  controller.state = 3;
  EXPECT_FALSE(Frame()->CanCloseAll());
  controller.state = 1;
  EXPECT_TRUE(Frame()->CanCloseAll());
}

TEST_F(MainFrameTest, AFailedTimerAtActivationShowsItsMessage) {
  BoxRecorder boxes;
  // Deactivation stops the frame's timer, so the activation below has to ask for a new one.
  Frame()->SendMessage(WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(Frame()->FrameTimerId(), 0u);
  // The thread's timers fill its quota, so the frame's own timer is refused.
  std::vector<UINT_PTR> filler;
  // The limit ends the loop even where no quota stops it. With the longest possible interval, none
  // of these timers comes due during the test.
  while (filler.size() < 20000) {
    const UINT_PTR id = SetTimer(nullptr, 0, USER_TIMER_MAXIMUM, nullptr);
    if (!id) break;
    filler.push_back(id);
  }
  Frame()->SendMessage(WM_ACTIVATEAPP, TRUE, 0);
  // Freed before the checks, so that a failure doesn't leave the thread without timers.
  for (UINT_PTR id : filler) KillTimer(nullptr, id);
  EXPECT_EQ(Frame()->FrameTimerId(), 0u);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Could not allocate the timer.");
  // With room again, the next activation starts it silently.
  Frame()->SendMessage(WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_NE(Frame()->FrameTimerId(), 0u);
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

// The progress message carries the amount done in wParam and the total in lParam. A total of zero
// leaves the bar where it was, as no share can be worked out.
TEST_F(MainFrameTest, CdReadProgressShowsItsShareAndIgnoresATotalOfZero) {
  ProgressDialog* progress = app_->GetProgressWnd();
  ASSERT_NE(progress, nullptr);
  HWND bar = GetDlgItem(progress->m_hWnd, IDC_PROGRESS_BAR);
  ProgressRecord open{};
  Frame()->SendMessage(kProgressRecordMessage, 1, reinterpret_cast<LPARAM>(&open));
  EXPECT_EQ(Frame()->SendMessage(kCdReadProgressMessage, 1, 0), 0);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 0);
  Frame()->SendMessage(kCdReadProgressMessage, 1, 3);
  // 1 of 3 in whole per cent, rounded down.
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 33);
  char text[64] = {};
  GetDlgItemText(progress->m_hWnd, IDC_PROGRESS_TEXT, text, sizeof(text));
  EXPECT_STREQ(text, "Extract audio from CD");
  ProgressRecord close{};
  Frame()->SendMessage(kProgressRecordMessage, 4, reinterpret_cast<LPARAM>(&close));
  // A record message without its record is answered 0.
  EXPECT_EQ(Frame()->SendMessage(kProgressRecordMessage, 2, 0), 0);
}

TEST_F(MainFrameTest, TheTitleLeavesAnUnmaximisedDocumentToItsChild) {
  AddTemplate();
  char before[128] = {};
  GetWindowText(Frame()->m_hWnd, before, sizeof(before));
  EXPECT_STREQ(before, "VelnorSound5");
  app_->NewDocument();
  Pump();
  CMDIChildWnd* child = Frame()->MDIGetActive();
  ASSERT_NE(child, nullptr);
  // The title is updated by hand, so that the check doesn't depend on when the frame would do it
  // by itself.
  Frame()->OnUpdateFrameTitle(TRUE);
  char title[128] = {};
  GetWindowText(Frame()->m_hWnd, title, sizeof(title));
  EXPECT_STREQ(title, "VelnorSound5");
  child->MDIMaximize();
  Pump();
  Frame()->OnUpdateFrameTitle(TRUE);
  GetWindowText(Frame()->m_hWnd, title, sizeof(title));
  EXPECT_NE(std::string(title), "VelnorSound5");
  // A search that may only match at position 0: the title still starts with the program's name.
  EXPECT_EQ(std::string(title).rfind("VelnorSound5", 0), 0u) << title;
  // Maximized, the frame names the child by its own caption's text.
  CString childTitle;
  child->GetActiveDocument()->SetModifiedFlag(TRUE);
  // The child's caption is brought up to date first, because the frame's title is compared with
  // it.
  child->OnUpdateFrameTitle(TRUE);
  Frame()->OnUpdateFrameTitle(TRUE);
  child->GetWindowText(childTitle);
  GetWindowText(Frame()->m_hWnd, title, sizeof(title));
  EXPECT_EQ(std::string(title), "VelnorSound5 - " + std::string(childTitle.GetString()));
  // Restored, the name goes back to the child's caption: the frame names no document it no longer shows.
  child->MDIRestore();
  Pump();
  Frame()->OnUpdateFrameTitle(TRUE);
  GetWindowText(Frame()->m_hWnd, title, sizeof(title));
  EXPECT_STREQ(title, "VelnorSound5");
  // A modified document asks to be saved when it closes, so the flags are cleared before the
  // fixture takes the frame down.
  for (CDocument* doc : app_->m_pDocManager->Templates().front()->Documents()) doc->SetModifiedFlag(FALSE);
}

// The first hook extracts from a CD and the second one burns. Their items are gray while the hook
// is null, and each registration replaces both, so the two can be switched separately.
TEST_F(MainFrameTest, CdItemsFollowTheirHooks) {
  HMENU file = Popup(0);
  HMENU burn = GetSubMenu(file, 6);
  EXPECT_TRUE(StateOf(file, ID_EXTRACT_AUDIO_CD) & MF_GRAYED);
  EXPECT_TRUE(StateOf(burn, ID_BURN_CD_ACTIVE) & MF_GRAYED);
  EXPECT_TRUE(StateOf(burn, ID_BURN_CD_FILES) & MF_GRAYED);
  HANDLE given = nullptr;
  int runs = 0;
  SetCdDialogHooks({[&](CWnd*, HANDLE cancel) {
                      ++runs;
                      given = cancel;
                    },
                    nullptr});
  EXPECT_FALSE(StateOf(file, ID_EXTRACT_AUDIO_CD) & MF_GRAYED);
  EXPECT_TRUE(StateOf(burn, ID_BURN_CD_FILES) & MF_GRAYED) << "no burn hook, no burning";
  Frame()->SendMessage(WM_COMMAND, ID_EXTRACT_AUDIO_CD);
  EXPECT_EQ(runs, 1);
  // The hook is handed the frame's own cancel event, so that signalling it reaches the extraction
  // under way.
  EXPECT_EQ(given, Frame()->CdReadCancelEvent());
  EXPECT_NE(given, nullptr);

  // A registered burn hook turns burning on: from files always, from a window only with a
  // multitrack document of some length.
  std::vector<CView*> views;
  SetCdDialogHooks({nullptr, [&](CWnd*, CView* view) { views.push_back(view); }});
  EXPECT_FALSE(StateOf(burn, ID_BURN_CD_FILES) & MF_GRAYED);
  EXPECT_TRUE(StateOf(burn, ID_BURN_CD_ACTIVE) & MF_GRAYED);
  AddTemplate();
  app_->NewDocument();
  Pump();
  CMDIChildWnd* child = Frame()->MDIGetActive();
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(StateOf(burn, ID_BURN_CD_ACTIVE) & MF_GRAYED) << "not a multitrack document";
  // Sent straight to the frame, the command runs although its item is gray. Burning the active
  // window passes that window's view, and burning files passes null.
  Frame()->SendMessage(WM_COMMAND, ID_BURN_CD_ACTIVE);
  Frame()->SendMessage(WM_COMMAND, ID_BURN_CD_FILES);
  EXPECT_EQ(views, (std::vector<CView*>{child->GetActiveView(), nullptr}));
  // The hooks refer to local variables of this test, so they must be gone before it returns.
  SetCdDialogHooks({});
  for (CDocument* doc : app_->m_pDocManager->Templates().front()->Documents()) doc->SetModifiedFlag(FALSE);
}

// ---- The picture ----

QString ReferencePath() { return QStringLiteral(VS_SHELL_TEST_DIR "/main_frame.png"); }

// The first grab is thrown away: it makes the window lay itself out and paint, and the messages
// this causes are handled before the second one is kept. Without a widget the result is an empty
// image.
QImage Shot(HWND frame) {
  vs::ui::testing::Pump();
  QWidget* widget = vs::ui::testing::TopLevelWidget(frame);
  if (!widget) return {};
  widget->grab();
  vs::ui::testing::Pump();
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A deliberate change of the look is taken into the reference by running this test once with
// VS_UPDATE_REFERENCE_IMAGES=1 set.
void CompareWithReference(const QImage& shot, double tolerance) {
  vs::ui::testing::CompareWithReference(shot, ReferencePath(), "main_frame_actual.png", tolerance);
}

TEST_F(MainFrameTest, TheMainFrameLooksLikeItsReferenceImage) {
  // The idle step brings the tool bar's buttons and the status bar into their current state before
  // the picture is taken.
  app_->OnIdle(0);
  CompareWithReference(Shot(Frame()->m_hWnd), 0.01);
}

// Under Xvfb with the xcb platform: the test starts a display of its own and runs the child case
// below in a process on it.
TEST(MainFrameXcb, TheMainFrameShowsUnderXvfb) {
  // A machine without the display server skips the case instead of failing it.
  if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
  // The result is that of the other process, where 0 means that the child case passed.
  EXPECT_EQ(vs::ui::testing::RunOnXvfb("MainFrameXcbChild.*"), 0);
}

class MainFrameXcbChild : public MainFrameTest {
 protected:
  void SetUp() override {
    // Checked before the base class starts anything, so an ordinary run of all tests doesn't build
    // the application here.
    if (!std::getenv("VS_XCB_CHILD")) GTEST_SKIP() << "runs inside TheMainFrameShowsUnderXvfb";
    MainFrameTest::SetUp();
  }
  void TearDown() override {
    // The test framework calls TearDown after a skipped SetUp as well. No application exists then,
    // and the base class would use a null pointer.
    if (app_) MainFrameTest::TearDown();
  }
};

TEST_F(MainFrameXcbChild, OnTheDisplay) {
  // Makes sure the picture really comes from the X display and isn't the offscreen one over again.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  QWidget* widget = vs::ui::testing::TopLevelWidget(Frame()->m_hWnd);
  ASSERT_NE(widget, nullptr);
  // A window appears on an X display some time after it is shown, and before that there may be
  // nothing painted to compare.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
  app_->OnIdle(0);
  // The same picture as offscreen, within a tolerance for the display's rendering.
  CompareWithReference(Shot(Frame()->m_hWnd), 0.03);
}

}  // namespace
