// Controls and dialogs from a test template: what typing, clicking and tabbing notify, what the
// messages change silently, colours and owner drawing, modal dialogs, message boxes, a settings
// page, and the dialog's look against a reference image (offscreen, and once under Xvfb).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "controls_test.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "ui/dialogs.h"
#include "ui/tests/ui_test_support.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"

namespace {

using namespace vs::ui;

// One notification as the tests compare it: the message, the control it came from and its code.
// Equality leaves `extra` out, so an expected list can be written without handles or packed
// values; a test that cares about `extra` checks it on its own.
struct Note {
  UINT message;
  int id;
  int code;
  // What this holds depends on the message: the lParam of a WM_COMMAND, position and step of a
  // UDN_DELTAPOS, item and new state of an LVN_ITEMCHANGED, or the high word of wParam for a
  // scroll message. It stays 0 for other notices.
  LPARAM extra = 0;
  bool operator==(const Note& other) const {
    return message == other.message && id == other.id && code == other.code;
  }
};

// GoogleTest finds this by argument lookup and prints notes with it when a comparison fails. The
// message is in hex; the stream goes back to decimal so that the id and the code read as ordinary
// numbers. `extra` is not printed, as it takes no part in equality.
std::ostream& operator<<(std::ostream& out, const Note& n) {
  return out << "{" << std::hex << n.message << std::dec << ", " << n.id << ", " << n.code << "}";
}

// What the test dialog's procedure heard, and the answers it gives.
struct Recorder {
  std::vector<Note> notes;
  // Sampled while EN_KILLFOCUS of the name edit is being handled, since asking GetFocus()
  // afterwards would not show what the handler saw.
  HWND focusAtKillFocus = nullptr;
  int drawItems = 0;
  UINT drawnType = 0;
  // When set, the dialog procedure answers UDN_DELTAPOS with TRUE, which vetoes the up-down's
  // step.
  bool refuseDelta = false;
  // A test's own handler, asked before the built-in answers. In TestDialogProc a nonzero result
  // ends the handling there, so such a message is not recorded; zero lets it go on.
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> extra;
  // Created at the label's first WM_CTLCOLORSTATIC and owned here. It has to outlive that message,
  // because the control paints with it after the handler has returned.
  HBRUSH labelBrush = nullptr;
  LPARAM initParam = 0;
  bool initialised = false;

  // A dialog procedure is a plain function pointer and can carry no test state, so procedure and
  // tests meet in this one object.
  static Recorder& Instance() {
    static Recorder recorder;
    return recorder;
  }
  // The brush goes first because the assignment overwrites its handle. The object is assigned in
  // place, so a test's `auto& r` stays valid across a reset, but `extra` and everything recorded
  // are gone.
  void Reset() {
    if (labelBrush) DeleteObject(labelBrush);
    *this = Recorder();
  }
  // Hands over the notes so far and starts an empty list. Tests call it before a gesture to drop
  // earlier notices and after it to compare what the gesture caused. The clear() is needed because
  // a moved-from vector has no guaranteed content.
  std::vector<Note> Take() {
    auto out = std::move(notes);
    notes.clear();
    return out;
  }
};

// Procedure of the test dialog and of its child page, so both record into the same list. `extra`
// is asked first, and only what it leaves unanswered reaches the switch.
INT_PTR TestDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& r = Recorder::Instance();
  if (r.extra) {
    // A zero answer falls through. A test can therefore act on WM_INITDIALOG, return 0 and still
    // have `initParam` recorded and TRUE returned below.
    if (INT_PTR answer = r.extra(hwnd, message, wParam, lParam)) return answer;
  }
  switch (message) {
    case WM_INITDIALOG:
      r.initialised = true;
      r.initParam = lParam;
      // TRUE leaves the initial focus to the dialog manager, which gives it to the first tab stop.
      return TRUE;
    case WM_COMMAND:
      // A control's WM_COMMAND carries its id in the low word of wParam and the notification code
      // in the high word.
      r.notes.push_back({WM_COMMAND, LOWORD(wParam), HIWORD(wParam), lParam});
      if (LOWORD(wParam) == IDC_NAME && HIWORD(wParam) == EN_KILLFOCUS) r.focusAtKillFocus = GetFocus();
      return TRUE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // Paint notices come whenever the list repaints; they are not what a gesture reports.
      if (header->code == NM_CUSTOMDRAW) return FALSE;
      // Notification codes are unsigned values counted down from zero, so they are stored as int;
      // expected notes need the same cast to compare equal.
      r.notes.push_back({WM_NOTIFY, static_cast<int>(header->idFrom), static_cast<int>(header->code), 0});
      if (header->code == UDN_DELTAPOS) {
        auto* change = reinterpret_cast<NMUPDOWN*>(lParam);
        // Low word is the position before the step, high word the step: 5 and +1 give 0x00010005.
        r.notes.back().extra = MAKELONG(change->iPos, change->iDelta);
        // The return value of a dialog procedure only says that the message was handled. The
        // answer to the notification itself travels in DWLP_MSGRESULT, and TRUE there refuses the
        // step.
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, r.refuseDelta ? TRUE : FALSE);
        return TRUE;
      }
      if (header->code == LVN_ITEMCHANGED) {
        auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
        // Item index in the low word, new state bits in the high word. Item 1 becoming selected
        // (2) and focused (1) gives 0x00030001.
        r.notes.back().extra = MAKELONG(change->iItem, change->uNewState);
      }
      return FALSE;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
      // Scroll messages identify the control by its handle in lParam, so the id is looked up. The
      // low word of wParam is the scroll code; the high word, the position, goes to `extra`.
      r.notes.push_back({message, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), LOWORD(wParam), HIWORD(wParam)});
      return TRUE;
    case WM_CTLCOLORSTATIC:
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == IDC_LABEL) {
        auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0, 0, 255));
        SetBkMode(dc, TRANSPARENT);
        // Made once and reused, so repeated paints of the label do not create a brush each time.
        if (!r.labelBrush) r.labelBrush = CreateSolidBrush(RGB(255, 255, 0));
        // The colour messages are an exception among dialog messages: the brush is the return
        // value itself and does not go through DWLP_MSGRESULT.
        return reinterpret_cast<INT_PTR>(r.labelBrush);
      }
      return FALSE;
    case WM_DRAWITEM: {
      auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      ++r.drawItems;
      r.drawnType = draw->CtlType;
      // This brush is used up within the message, so it is deleted at once, unlike the label's.
      HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
      FillRect(draw->hDC, &draw->rcItem, green);
      DeleteObject(green);
      SetWindowLongPtr(hwnd, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

QWidget* WidgetOf(HWND hwnd) { return WidgetOfWindow(hwnd); }

// Key events have to reach the widget that takes the typing, which in a composite control is an
// inner child. Falls back to the control's own widget when nothing inside has the focus, and gives
// null for a window without a widget.
QWidget* FocusTarget(HWND hwnd) {
  QWidget* widget = WidgetOf(hwnd);
  return widget && widget->focusWidget() ? widget->focusWidget() : widget;
}

// Pumps as a dialog's own loop does, through IsDialogMessage.
void PumpDialog(HWND dialog) {
  // Each round delivers Qt's events and then drains the message queue. Handling a message can
  // raise new Qt events and the other way round, so one pass may leave work behind; four rounds
  // give such chains room to settle.
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::processEvents();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // IsDialogMessage returns true when it has dealt with the message itself, as with Tab,
      // Enter, Escape, arrows and mnemonics. Dispatching it again would deliver the key twice.
      if (!IsDialogMessage(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
  }
}

// Reads at most 255 characters and a terminator; longer text comes back cut.
std::string TextOf(HWND hwnd) {
  char buffer[256];
  GetWindowText(hwnd, buffer, sizeof(buffer));
  return buffer;
}

// The widget of the dialog's top-level window.
QWidget* DialogWidget(HWND dialog) { return WidgetOfWindow(dialog); }

// Starts the UI layer for each test and stops it afterwards. Tests either call Open() for a
// modeless dialog kept in `dialog_`, or run modal dialogs and message boxes themselves and leave
// `dialog_` null.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without a UI. The recorder is static
    // and outlives each test, so it is reset as well.
    ASSERT_TRUE(StartUi());
    Recorder::Instance().Reset();
  }
  void TearDown() override {
    // The dialog goes before the recorder is reset, so the label is gone before its brush is
    // deleted. IsWindow covers a test that has already destroyed the dialog.
    if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
    Recorder::Instance().Reset();
    // A hook may capture a test's locals by reference, so it must not survive into the next test.
    vs::user::SetMessageBoxHook({});
    StopUi();
  }

  // Creates the modeless test dialog, shows it and pumps until the opening messages are handled.
  // `param` arrives as the lParam of WM_INITDIALOG. What opening notifies is still in the
  // recorder, so a test comparing notes calls Take() first.
  HWND Open(LPARAM param = 0) {
    dialog_ = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_TEST), nullptr, &TestDialogProc, param);
    EXPECT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    PumpDialog(dialog_);
    return dialog_;
  }

  HWND Item(int id) const { return GetDlgItem(dialog_, id); }

  // Gives the list two columns and three rows with texts in both. Row i carries 100 + i as its
  // lParam, so row 2 answers 102.
  void FillList() {
    HWND list = Item(IDC_LIST);
    const char* headers[] = {"Name", "Start"};
    for (int c = 0; c < 2; ++c) {
      // The list view structures hold a non-const text pointer although an insert only reads it,
      // hence the casts.
      LVCOLUMN column{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT, 100,
                      const_cast<char*>(headers[c]), 0, c};
      SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    const char* names[] = {"Intro", "Verse", "Chorus"};
    const char* starts[] = {"0:00", "0:12", "0:45"};
    for (int i = 0; i < 3; ++i) {
      LVITEM item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = i;
      item.pszText = const_cast<char*>(names[i]);
      item.lParam = 100 + i;
      SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
      // The same structure is reused for the second column: LVM_SETITEMTEXT takes the row from
      // wParam and the column from iSubItem.
      item.mask = LVIF_TEXT;
      item.iSubItem = 1;
      item.pszText = const_cast<char*>(starts[i]);
      SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
  }

  // Tests address these strings by the order added: index 2 has to be "End/Length". A sorting
  // combo box would put that string at index 0.
  void FillCombo() {
    for (const char* mode : {"Start/End", "Start/Length", "End/Length"}) {
      SendMessage(Item(IDC_MODE), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(mode));
    }
  }

  // The modeless dialog from Open(); Item() and TearDown() work on it. Null in tests that do not
  // call Open().
  HWND dialog_ = nullptr;
};

TEST_F(ControlsTest, TheTemplateMakesTheControlsInOrderAndInitialisesTheDialog) {
  Open(77);
  auto& r = Recorder::Instance();
  EXPECT_TRUE(r.initialised);
  EXPECT_EQ(r.initParam, 77);
  // Template order is the children's order and the tab order.
  HWND first = GetWindow(dialog_, GW_CHILD);
  // GW_CHILD gives the first child, and GW_HWNDNEXT walks on in creation order.
  EXPECT_EQ(GetDlgCtrlID(first), IDC_LABEL);
  EXPECT_EQ(GetDlgCtrlID(GetWindow(first, GW_HWNDNEXT)), IDC_NAME);
  // The label comes first but is no tab stop, so the edit after it gets the initial focus.
  EXPECT_EQ(GetFocus(), Item(IDC_NAME));
  EXPECT_EQ(GetNextDlgTabItem(dialog_, Item(IDC_NAME), FALSE), Item(IDC_MODE));
  // Going backwards from the first tab stop wraps round to the last one, Cancel.
  EXPECT_EQ(GetNextDlgTabItem(dialog_, Item(IDC_NAME), TRUE), Item(IDCANCEL));
  EXPECT_EQ(GetNextDlgGroupItem(dialog_, Item(IDC_FAST), FALSE), Item(IDC_SLOW));
  // The group wraps too: the step after its last radio button leads back to the first.
  EXPECT_EQ(GetNextDlgGroupItem(dialog_, Item(IDC_SLOW), FALSE), Item(IDC_FAST));
  // Sizes come from the dialog units of the pinned font.
  RECT units{0, 0, 4, 8};
  // A rectangle of 4 by 8 dialog units maps to one base unit, so `units.right` and `units.bottom`
  // now hold the font's average character width and its height in pixels.
  ASSERT_TRUE(MapDialogRect(dialog_, &units));
  EXPECT_GT(units.right, 4);
  EXPECT_GT(units.bottom, 8);
  RECT edit;
  GetWindowRect(Item(IDC_NAME), &edit);
  // A width of 100 dialog units is 100 * base / 4 pixels, and the added 2 rounds to nearest. With
  // a base width of 7 this is 702 / 4 = 175.
  EXPECT_EQ(edit.right - edit.left, (100 * units.right + 2) / 4);
  RECT client;
  GetClientRect(dialog_, &client);
  EXPECT_EQ(client.right, (224 * units.right + 2) / 4);
  // The pointer-wide user slot.
  int value = 0;
  SetWindowLongPtr(dialog_, DWLP_USER, reinterpret_cast<LONG_PTR>(&value));
  // A stack address needs the whole pointer width; a 32-bit slot would return it cut on a 64-bit
  // build.
  EXPECT_EQ(GetWindowLongPtr(dialog_, DWLP_USER), reinterpret_cast<LONG_PTR>(&value));
  EXPECT_EQ(reinterpret_cast<DLGPROC>(GetWindowLongPtr(dialog_, DWLP_DLGPROC)), &TestDialogProc);
}

TEST_F(ControlsTest, TypingTabbingSelectingAndClickingNotifyInThePlatformsOrder) {
  Open();
  FillCombo();
  auto& r = Recorder::Instance();
  r.Take();

  QTest::keyClicks(FocusTarget(Item(IDC_NAME)), "ab");
  PumpDialog(dialog_);
  EXPECT_EQ(TextOf(Item(IDC_NAME)), "ab");
  // Every typed character reports on its own, EN_UPDATE before EN_CHANGE, so two letters make four
  // notes.
  EXPECT_EQ(r.Take(), (std::vector<Note>{{WM_COMMAND, IDC_NAME, EN_UPDATE},
                                         {WM_COMMAND, IDC_NAME, EN_CHANGE},
                                         {WM_COMMAND, IDC_NAME, EN_UPDATE},
                                         {WM_COMMAND, IDC_NAME, EN_CHANGE}}));
  EXPECT_TRUE(SendMessage(Item(IDC_NAME), EM_GETMODIFY, 0, 0));

  QTest::keyClick(FocusTarget(Item(IDC_NAME)), Qt::Key_Tab);
  PumpDialog(dialog_);
  EXPECT_EQ(GetFocus(), Item(IDC_MODE));
  EXPECT_EQ(r.Take(), (std::vector<Note>{{WM_COMMAND, IDC_NAME, EN_KILLFOCUS}, {WM_COMMAND, IDC_MODE, CBN_SETFOCUS}}));
  // While the edit hears that it lost the focus, the focus names the control that gets it.
  EXPECT_EQ(r.focusAtKillFocus, Item(IDC_MODE));

  QTest::keyClick(FocusTarget(Item(IDC_MODE)), Qt::Key_Down);
  PumpDialog(dialog_);
  // Nothing was selected, so the first Down lands on entry 0 and the second on entry 1. Each move
  // reports one CBN_SELCHANGE.
  EXPECT_EQ(SendMessage(Item(IDC_MODE), CB_GETCURSEL, 0, 0), 0);
  QTest::keyClick(FocusTarget(Item(IDC_MODE)), Qt::Key_Down);
  PumpDialog(dialog_);
  EXPECT_EQ(SendMessage(Item(IDC_MODE), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(r.Take(), (std::vector<Note>{{WM_COMMAND, IDC_MODE, CBN_SELCHANGE}, {WM_COMMAND, IDC_MODE, CBN_SELCHANGE}}));

  // Shift+Tab goes back.
  QTest::keyClick(FocusTarget(Item(IDC_MODE)), Qt::Key_Backtab, Qt::ShiftModifier);
  PumpDialog(dialog_);
  EXPECT_EQ(GetFocus(), Item(IDC_NAME));
  r.Take();

  // A click on the check box focuses it and reports the click; the state follows.
  QTest::mouseClick(WidgetOf(Item(IDC_ENABLE)), Qt::LeftButton);
  PumpDialog(dialog_);
  EXPECT_EQ(SendMessage(Item(IDC_ENABLE), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(GetFocus(), Item(IDC_ENABLE));
  // The edit's loss of focus comes before the click. The list is compared whole, so the check box
  // must not report a focus notice of its own.
  EXPECT_EQ(r.Take(), (std::vector<Note>{{WM_COMMAND, IDC_NAME, EN_KILLFOCUS}, {WM_COMMAND, IDC_ENABLE, BN_CLICKED}}));

  // Automatic radio buttons clear the rest of their group.
  QTest::mouseClick(WidgetOf(Item(IDC_FAST)), Qt::LeftButton);
  QTest::mouseClick(WidgetOf(Item(IDC_SLOW)), Qt::LeftButton);
  PumpDialog(dialog_);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_FAST), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_SLOW), BST_CHECKED);
  r.Take();

  QTest::mouseClick(WidgetOf(Item(IDCANCEL)), Qt::LeftButton);
  PumpDialog(dialog_);
  // TestDialogProc only records IDCANCEL, so the dialog stays open and TearDown destroys it.
  EXPECT_EQ(r.Take(), (std::vector<Note>{{WM_COMMAND, IDCANCEL, BN_CLICKED}}));
}

// The edit's procedure before subclassing. It sits at namespace scope because EnterEditProc, a
// plain function, has to reach it.
WNDPROC gEditProc = nullptr;
bool gEnterSeen = false;

// An edit subclassed so that Enter commits it: it asks for every key.
LRESULT EnterEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // IsDialogMessage asks the focused control which keys it wants. Without DLGC_WANTALLKEYS it
  // would turn Enter into a press of the default button. The flag is added to the edit's own
  // answer so that its other wishes remain.
  if (message == WM_GETDLGCODE) return CallWindowProc(gEditProc, hwnd, message, wParam, lParam) | DLGC_WANTALLKEYS;
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    gEnterSeen = true;
    // Enter is consumed here and not passed on to the edit.
    return 0;
  }
  return CallWindowProc(gEditProc, hwnd, message, wParam, lParam);
}

TEST_F(ControlsTest, ASubclassedEditThatAsksForEveryKeyGetsEnter) {
  Open();
  HWND edit = Item(IDC_NAME);
  gEnterSeen = false;
  gEditProc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EnterEditProc)));
  SetFocus(edit);
  auto& r = Recorder::Instance();
  r.Take();
  QTest::keyClicks(FocusTarget(edit), "q");
  QTest::keyClick(FocusTarget(edit), Qt::Key_Return);
  PumpDialog(dialog_);
  EXPECT_TRUE(gEnterSeen);
  EXPECT_EQ(TextOf(edit), "q");
  // A note from IDOK would mean that Enter had pressed the default button after all.
  for (const Note& n : r.Take()) EXPECT_NE(n.id, IDOK) << n;
  // Puts the edit's own procedure back before TearDown destroys the window.
  SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gEditProc));
}

TEST_F(ControlsTest, SpaceArrowsAndMnemonicsWorkTheButtons) {
  Open();
  auto& r = Recorder::Instance();
  SetFocus(Item(IDC_ENABLE));
  // Drops the notices that SetFocus itself caused, so the comparison below sees the key alone.
  r.Take();
  QTest::keyClick(FocusTarget(Item(IDC_ENABLE)), Qt::Key_Space);
  PumpDialog(dialog_);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_ENABLE), BST_CHECKED);
  EXPECT_EQ(r.Take(), (std::vector<Note>{{WM_COMMAND, IDC_ENABLE, BN_CLICKED}}));
  // An arrow in a group of automatic radio buttons moves there and checks it.
  CheckRadioButton(dialog_, IDC_FAST, IDC_SLOW, IDC_FAST);
  SetFocus(Item(IDC_FAST));
  r.Take();
  QTest::keyClick(FocusTarget(Item(IDC_FAST)), Qt::Key_Down);
  PumpDialog(dialog_);
  EXPECT_EQ(GetFocus(), Item(IDC_SLOW));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_SLOW), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_FAST), BST_UNCHECKED);
  // Only the last note is checked, since the focus move may report something before the click.
  EXPECT_EQ(r.Take().back(), (Note{WM_COMMAND, IDC_SLOW, BN_CLICKED}));
  // Alt and a button's letter clicks it.
  QTest::keyClick(FocusTarget(Item(IDC_SLOW)), Qt::Key_E, Qt::AltModifier);
  PumpDialog(dialog_);
  // Space checked the box earlier, so the mnemonic's click clears it again and takes the focus
  // along.
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_ENABLE), BST_UNCHECKED);
  EXPECT_EQ(GetFocus(), Item(IDC_ENABLE));
}

TEST_F(ControlsTest, QtsOwnFocusMovesDoNotMoveTheFocus) {
  Open();
  SetFocus(Item(IDC_NAME));
  PumpDialog(dialog_);
  auto& r = Recorder::Instance();
  r.Take();
  // Qt hands its focus on from a hidden or disabled widget; the window's focus goes nowhere else.
  ShowWindow(Item(IDC_NAME), SW_HIDE);
  PumpDialog(dialog_);
  // The combo box is the next tab stop, the place where Qt would hand its own focus.
  EXPECT_NE(GetFocus(), Item(IDC_MODE));
  ShowWindow(Item(IDC_NAME), SW_SHOW);
  SetFocus(Item(IDC_NAME));
  EnableWindow(Item(IDC_NAME), FALSE);
  PumpDialog(dialog_);
  EXPECT_NE(GetFocus(), Item(IDC_MODE));
  // Catches a focus that visited the combo box for a moment and left again, which the GetFocus()
  // checks would miss.
  for (const Note& n : r.Take()) EXPECT_NE(n.code, CBN_SETFOCUS) << n;
}

TEST_F(ControlsTest, ChangesMadeByMessagesDoNotNotify) {
  Open();
  FillCombo();
  FillList();
  auto& r = Recorder::Instance();
  r.Take();
  SendMessage(Item(IDC_MODE), CB_SETCURSEL, 2, 0);
  SendMessage(Item(IDC_MODE), CB_SETITEMDATA, 2, 1234);
  CheckDlgButton(dialog_, IDC_ENABLE, BST_CHECKED);
  CheckRadioButton(dialog_, IDC_FAST, IDC_SLOW, IDC_SLOW);
  SendMessage(Item(IDC_SPIN), UDM_SETRANGE32, 0, 20);
  SendMessage(Item(IDC_NAME), EM_SETSEL, 0, -1);
  PumpDialog(dialog_);
  // One check covers all the messages above: selection, item data, check states, range and text
  // selection.
  EXPECT_TRUE(r.Take().empty());
  // UDM_SETPOS does not notify; the buddy it writes into reports the new text as any edit does.
  SendMessage(Item(IDC_SPIN), UDM_SETPOS32, 0, 7);
  // No pump is needed in between, because these notifications are sent synchronously while
  // UDM_SETPOS32 is handled.
  EXPECT_EQ(r.Take(), (std::vector<Note>{{WM_COMMAND, IDC_COUNT, EN_UPDATE}, {WM_COMMAND, IDC_COUNT, EN_CHANGE}}));
  EXPECT_EQ(SendMessage(Item(IDC_MODE), CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessage(Item(IDC_MODE), CB_GETITEMDATA, 2, 0), 1234);
  char text[32];
  SendMessage(Item(IDC_MODE), CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "End/Length");
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_ENABLE), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_FAST), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_SLOW), BST_CHECKED);
  // The up-down shows its position in its buddy.
  EXPECT_EQ(TextOf(Item(IDC_COUNT)), "7");
  BOOL translated = FALSE;
  EXPECT_EQ(GetDlgItemInt(dialog_, IDC_COUNT, &translated, FALSE), 7u);
  // `translated` tells a real number from a failed conversion, which would return 0.
  EXPECT_TRUE(translated);

  // A single-line edit changed by WM_SETTEXT reports the change, as the platform's does; its
  // modify flag is cleared.
  SetDlgItemText(dialog_, IDC_NAME, "Cue");
  EXPECT_EQ(r.Take(), (std::vector<Note>{{WM_COMMAND, IDC_NAME, EN_UPDATE}, {WM_COMMAND, IDC_NAME, EN_CHANGE}}));
  EXPECT_FALSE(SendMessage(Item(IDC_NAME), EM_GETMODIFY, 0, 0));
  // Start values that differ from the expected 1 and 3, so the checks pass only if EM_GETSEL
  // writes both.
  DWORD start = 9, end = 9;
  SendMessage(Item(IDC_NAME), EM_SETSEL, 1, 3);
  SendMessage(Item(IDC_NAME), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 3u);

  // The list view reports every change of an item's state, whoever made it.
  LVITEM state{};
  // The mask names the bits the message may change; state bits outside it are left as they are.
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessage(Item(IDC_LIST), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
  auto notes = r.Take();
  ASSERT_EQ(notes.size(), 2u);
  // LVN_ITEMCHANGING comes first so that the parent can refuse. TestDialogProc returns FALSE,
  // which lets the change go on to LVN_ITEMCHANGED.
  EXPECT_EQ(notes[0], (Note{WM_NOTIFY, IDC_LIST, static_cast<int>(LVN_ITEMCHANGING)}));
  EXPECT_EQ(notes[1], (Note{WM_NOTIFY, IDC_LIST, static_cast<int>(LVN_ITEMCHANGED)}));
  EXPECT_EQ(notes[1].extra, MAKELONG(1, LVIS_SELECTED | LVIS_FOCUSED));
  // A start index of -1 makes the search begin before the first item, so item 0 is looked at too.
  EXPECT_EQ(SendMessage(Item(IDC_LIST), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
}

TEST_F(ControlsTest, TheUpDownAsksItsParentBeforeMovingAndReportsWithAScrollMessage) {
  Open();
  auto& r = Recorder::Instance();
  SendMessage(Item(IDC_SPIN), UDM_SETRANGE32, 0, 10);
  SendMessage(Item(IDC_SPIN), UDM_SETPOS32, 0, 5);
  r.Take();
  // The test takes the first tool button inside the up-down as its up arrow. value(0) gives null
  // instead of failing when there is none, and the next line catches that.
  auto* up = WidgetOf(Item(IDC_SPIN))->findChildren<QToolButton*>().value(0);
  ASSERT_NE(up, nullptr);
  QTest::mouseClick(up, Qt::LeftButton);
  PumpDialog(dialog_);
  // The buddy's own EN_CHANGE lies between; the up-down's reports are these.
  std::vector<Note> notes;
  for (const Note& n : r.Take()) {
    // The buddy's WM_COMMAND notes carry IDC_COUNT, so filtering by id keeps only what the up-down
    // sent.
    if (n.id == IDC_SPIN) notes.push_back(n);
  }
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], (Note{WM_NOTIFY, IDC_SPIN, static_cast<int>(UDN_DELTAPOS)}));
  // Asked before moving: still at 5, about to step by +1. The scroll message that follows carries
  // the new position, 6.
  EXPECT_EQ(notes[0].extra, MAKELONG(5, 1));
  EXPECT_EQ(notes[1], (Note{WM_VSCROLL, IDC_SPIN, SB_THUMBPOSITION}));
  EXPECT_EQ(notes[1].extra, 6);
  EXPECT_EQ(notes.back(), (Note{WM_VSCROLL, IDC_SPIN, SB_ENDSCROLL}));
  EXPECT_EQ(TextOf(Item(IDC_COUNT)), "6");

  // The parent refuses the step: nothing moves.
  r.refuseDelta = true;
  QTest::mouseClick(up, Qt::LeftButton);
  PumpDialog(dialog_);
  // With the step refused, both position and buddy text stay at 6 from the first click.
  EXPECT_EQ(SendMessage(Item(IDC_SPIN), UDM_GETPOS32, 0, 0), 6);
  EXPECT_EQ(TextOf(Item(IDC_COUNT)), "6");
  r.refuseDelta = false;

  // The arrow keys in the buddy step it too, from what the buddy says.
  SetDlgItemText(dialog_, IDC_COUNT, "9");
  SetFocus(Item(IDC_COUNT));
  r.Take();
  QTest::keyClick(FocusTarget(Item(IDC_COUNT)), Qt::Key_Up);
  PumpDialog(dialog_);
  // The up-down stood at 6 while the buddy was set to 9. A result of 10 shows that the step starts
  // from the text; from the old position it would have been 7.
  EXPECT_EQ(TextOf(Item(IDC_COUNT)), "10");
  QTest::keyClick(FocusTarget(Item(IDC_COUNT)), Qt::Key_Up);
  PumpDialog(dialog_);
  // 10 is the top of the range set above, so a further Up changes nothing.
  EXPECT_EQ(TextOf(Item(IDC_COUNT)), "10");
  // The number-only edit refuses letters.
  QTest::keyClicks(FocusTarget(Item(IDC_COUNT)), "x");
  PumpDialog(dialog_);
  EXPECT_EQ(TextOf(Item(IDC_COUNT)), "10");
}

TEST_F(ControlsTest, TheListViewReportsClicksSelectionsAndColumnClicks) {
  Open();
  FillList();
  auto& r = Recorder::Instance();
  r.Take();
  // The list view is backed by a QTreeWidget; the test needs it to find where rows and headers lie
  // on screen.
  auto* tree = qobject_cast<QTreeWidget*>(WidgetOf(Item(IDC_LIST)));
  ASSERT_NE(tree, nullptr);
  QRect row = tree->visualItemRect(tree->topLevelItem(2));
  // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
  // tree widget.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row.center());
  PumpDialog(dialog_);
  auto notes = r.Take();
  // A click may change states in more than one step. The changes are collected and the last must
  // leave row 2 selected and focused.
  std::vector<Note> changed;
  for (const Note& n : notes) {
    if (n.message == WM_NOTIFY && n.code == static_cast<int>(LVN_ITEMCHANGED)) changed.push_back(n);
  }
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back().extra, MAKELONG(2, LVIS_SELECTED | LVIS_FOCUSED));
  EXPECT_EQ(notes.back(), (Note{WM_NOTIFY, IDC_LIST, static_cast<int>(NM_CLICK)}));
  EXPECT_EQ(SendMessage(Item(IDC_LIST), LVM_GETSELECTEDCOUNT, 0, 0), 1);
  LVITEM item{};
  item.mask = LVIF_PARAM;
  item.iItem = 2;
  SendMessage(Item(IDC_LIST), LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
  // The value FillList stored for row 2, 100 + 2.
  EXPECT_EQ(item.lParam, 102);
  char text[16] = {};
  item.iSubItem = 1;
  item.pszText = text;
  // The caller supplies the buffer for LVM_GETITEMTEXT, and its size bounds what is written.
  item.cchTextMax = sizeof(text);
  SendMessage(Item(IDC_LIST), LVM_GETITEMTEXT, 2, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(text, "0:45");

  QHeaderView* header = tree->header();
  // Ten pixels past the start of the second column lies inside its header and away from the
  // divider, where a press could begin a resize.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(1) + 10, header->height() / 2));
  PumpDialog(dialog_);
  EXPECT_EQ(r.Take(), (std::vector<Note>{{WM_NOTIFY, IDC_LIST, static_cast<int>(LVN_COLUMNCLICK)}}));
}

TEST_F(ControlsTest, ColoursFromWmCtlColorStaticApplyAndAnOwnerDrawnButtonGetsWmDrawItem) {
  Open();
  PumpDialog(dialog_);
  QWidget* label = WidgetOf(Item(IDC_LABEL));
  label->repaint();
  QImage image = label->grab().toImage();
  // The background the parent's brush gave, with text in its colour.
  EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2), QColor(255, 255, 0));
  bool blue = false;
  for (int y = 0; y < image.height() && !blue; ++y) {
    for (int x = 0; x < image.width() && !blue; ++x) {
      QColor c = image.pixelColor(x, y);
      // Smoothed glyph edges mix blue with the yellow behind them, so exact blue is not demanded.
      // An even mix, (128, 128, 128), still fails; the pixel has to be mostly text colour.
      blue = c.blue() > 150 && c.red() < 120 && c.green() < 120;
    }
  }
  EXPECT_TRUE(blue);

  auto& r = Recorder::Instance();
  // Opening may have painted the button already. After this reset, the count shows that grab()
  // itself asked the parent to draw.
  r.drawItems = 0;
  QWidget* drawn = WidgetOf(Item(IDC_DRAWN));
  QImage button = drawn->grab().toImage();
  EXPECT_GT(r.drawItems, 0);
  EXPECT_EQ(r.drawnType, static_cast<UINT>(ODT_BUTTON));
  EXPECT_EQ(button.pixelColor(button.width() / 2, button.height() / 2), QColor(0, 160, 0));
  // It is still a push button: a click reports.
  r.Take();
  QTest::mouseClick(drawn, Qt::LeftButton);
  PumpDialog(dialog_);
  // Opening gave the name edit the focus, so clicking the button makes the edit report its loss
  // first.
  EXPECT_EQ(r.Take(), (std::vector<Note>{{WM_COMMAND, IDC_NAME, EN_KILLFOCUS}, {WM_COMMAND, IDC_DRAWN, BN_CLICKED}}));
}

TEST_F(ControlsTest, DialogBoxParamReturnsWhatEndDialogGave) {
  auto& r = Recorder::Instance();
  // A private message the dialog posts to itself; its handler plays the user's part.
  constexpr UINT kDrive = WM_APP + 1;
  // Enter in the edit presses the default button, whose handler ends the dialog.
  r.extra = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      // Posted and not sent, so the keys are typed once the modal loop is running and can route
      // them.
      PostMessage(hwnd, kDrive, 0, 0);
      // Zero leaves WM_INITDIALOG to TestDialogProc, which records the parameter checked below.
      return 0;
    }
    if (message == kDrive) {
      QTest::keyClicks(FocusTarget(GetDlgItem(hwnd, IDC_NAME)), "x");
      QTest::keyClick(FocusTarget(GetDlgItem(hwnd, IDC_NAME)), Qt::Key_Return);
      return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
      EndDialog(hwnd, 42);
      return TRUE;
    }
    return 0;
  };
  // The call blocks until EndDialog and returns the value given there.
  EXPECT_EQ(DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_TEST), nullptr, &TestDialogProc, 5), 42);
  EXPECT_EQ(r.initParam, 5);

  // Escape sends IDCANCEL; DM_SETDEFID moves what Enter presses.
  r.Reset();
  r.extra = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      SendMessage(hwnd, DM_SETDEFID, IDC_DRAWN, 0);
      PostMessage(hwnd, kDrive, 0, 0);
      return 0;
    }
    if (message == kDrive) {
      // DM_GETDEFID returns the id in the low word and a flag in the high word, so only the low
      // word is compared.
      EXPECT_EQ(LOWORD(SendMessage(hwnd, DM_GETDEFID, 0, 0)), IDC_DRAWN);
      QTest::keyClick(FocusTarget(GetDlgItem(hwnd, IDC_NAME)), Qt::Key_Return);
      QTest::keyClick(FocusTarget(GetDlgItem(hwnd, IDC_NAME)), Qt::Key_Escape);
      return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDC_DRAWN)) {
      // Recorded here because a nonzero answer keeps the message from TestDialogProc's own
      // recording.
      Recorder::Instance().notes.push_back({WM_COMMAND, LOWORD(wParam), HIWORD(wParam)});
      // The default button's press leaves the dialog open, so the Escape typed after it still
      // finds a dialog to cancel.
      if (LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, IDCANCEL);
      return TRUE;
    }
    return 0;
  };
  EXPECT_EQ(DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_TEST), nullptr, &TestDialogProc, 0), IDCANCEL);
  std::vector<Note> buttons;
  for (const Note& n : r.Take()) {
    if (n.id == IDC_DRAWN || n.id == IDCANCEL) buttons.push_back(n);
  }
  EXPECT_EQ(buttons, (std::vector<Note>{{WM_COMMAND, IDC_DRAWN, BN_CLICKED}, {WM_COMMAND, IDCANCEL, BN_CLICKED}}));

  // A template that does not exist fails.
  EXPECT_EQ(DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(999), nullptr, &TestDialogProc, 0), -1);
}

TEST_F(ControlsTest, AMessageBoxIsAnsweredByTheHookOrByItsDefaultButton) {
  std::string seen;
  // With a hook set, its return value is the answer. The type also carries the icon bits, which
  // MB_TYPEMASK strips before the button set is compared.
  vs::user::SetMessageBoxHook([&](const char* text, const char* caption, UINT type) {
    seen = std::string(caption) + ": " + text;
    EXPECT_EQ(type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    return IDNO;
  });
  EXPECT_EQ(MessageBox(nullptr, "Replace the file?", "Save", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(seen, "Save: Replace the file?");
  // From here on the boxes are really shown, so the hook has to go.
  vs::user::SetMessageBoxHook({});

  // Shown for real: Enter presses its default button, Escape on a box without Cancel does nothing.
  HWND box = nullptr;
  // MessageBox blocks until it is answered, so the keys are queued beforehand and the timer fires
  // inside the box's own event loop.
  QTimer::singleShot(0, [&] {
    box = GetActiveWindow();
    QWidget* focus = FocusTarget(GetFocus());
    QTest::keyClick(focus, Qt::Key_Escape);
    QTest::keyClick(focus, Qt::Key_Return);
  });
  // MB_DEFBUTTON2 makes No the default, so IDNO shows that Enter followed the flag and did not
  // press the first button.
  EXPECT_EQ(MessageBox(nullptr, "Keep the changes?", "Edit", MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING), IDNO);
  EXPECT_NE(box, nullptr);
  EXPECT_FALSE(IsWindow(box));

  // With only OK, Escape answers OK.
  QTimer::singleShot(0, [&] { QTest::keyClick(FocusTarget(GetFocus()), Qt::Key_Escape); });
  EXPECT_EQ(MessageBox(nullptr, "Done.", "Export", MB_OK), IDOK);
  EXPECT_TRUE(MessageBeep(MB_OK));
}

TEST_F(ControlsTest, ABoxAskedOffTheGuiThreadIsShownByTheGuiThread) {
  // Written by the worker and read by the GUI thread, hence atomic. Zero means not answered yet,
  // since a button's id is nonzero.
  std::atomic<int> answer{0};
  bool pressed = false;
  // The GUI thread presses Escape (Cancel) once the box is up.
  QTimer presser;
  // The moment the box appears is unknown to this thread, so the timer looks for an active window
  // every 5 ms.
  presser.setInterval(5);
  QObject::connect(&presser, &QTimer::timeout, [&] {
    if (pressed || !GetActiveWindow()) return;
    // Set before the key goes out, so later ticks do not press again. It needs no atomic, as the
    // timer runs on the GUI thread.
    pressed = true;
    QTest::keyClick(FocusTarget(GetFocus()), Qt::Key_Escape);
  });
  presser.start();
  std::thread worker([&] { answer = MessageBox(nullptr, "Average the channels?", "Notice", MB_OKCANCEL); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The GUI thread must keep handling events here: the worker's box is shown by this thread, so
  // joining straight away would leave both waiting for each other. The deadline turns a box that
  // is never answered into a failure.
  while (answer.load() == 0 && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(answer.load(), 0) << "the box was never answered";
  worker.join();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(answer.load(), IDCANCEL);
}

TEST_F(ControlsTest, AChildDialogIsASettingsPageInsideItsParentsNavigation) {
  Open();
  HWND page = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_PAGE), dialog_, &TestDialogProc, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetParent(page), dialog_);
  // This style makes the tab search go into the page's controls instead of treating the page as
  // one item.
  EXPECT_TRUE(GetWindowLongPtr(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  // Only the position is taken; SWP_NOSIZE ignores the two zeros given as the size.
  SetWindowPos(page, nullptr, 10, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(page, SW_SHOW);
  PumpDialog(dialog_);
  HWND pageEdit = GetDlgItem(page, IDC_PAGE_EDIT);
  ASSERT_NE(pageEdit, nullptr);
  // The page's edit follows the parent's last control in the tab order.
  EXPECT_EQ(GetNextDlgTabItem(dialog_, Item(IDCANCEL), FALSE), pageEdit);
  SetFocus(Item(IDCANCEL));
  QTest::keyClick(FocusTarget(Item(IDCANCEL)), Qt::Key_Tab);
  PumpDialog(dialog_);
  EXPECT_EQ(GetFocus(), pageEdit);
  // The page's control notifies the page.
  auto& r = Recorder::Instance();
  r.Take();
  QTest::keyClicks(FocusTarget(pageEdit), "3");
  PumpDialog(dialog_);
  EXPECT_EQ(r.Take(), (std::vector<Note>{{WM_COMMAND, IDC_PAGE_EDIT, EN_UPDATE}, {WM_COMMAND, IDC_PAGE_EDIT, EN_CHANGE}}));
  // Alt and a label's letter moves to the control after the label.
  QTest::keyClick(FocusTarget(pageEdit), Qt::Key_N, Qt::AltModifier);
  PumpDialog(dialog_);
  // The label with this letter belongs to the outer dialog, so the mnemonic search has to reach
  // beyond the page that holds the focus.
  EXPECT_EQ(GetFocus(), Item(IDC_NAME));
  DestroyWindow(page);
}

// Answers only what the test's `extra` answers (a WM_INITDIALOG's FALSE included).
INT_PTR ExtraOnlyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& r = Recorder::Instance();
  // TestDialogProc would turn a zero for WM_INITDIALOG into TRUE, and the dialog manager would
  // then set the default focus over the one the test chose.
  return r.extra ? r.extra(hwnd, message, wParam, lParam) : 0;
}

TEST_F(ControlsTest, AModalDialogOpenedFromAPageIsOwnedByTheTopLevelWindowAndActive) {
  Open();
  HWND top = dialog_;
  HWND page = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_PAGE), top, &TestDialogProc, 0);
  ASSERT_NE(page, nullptr);
  ShowWindow(page, SW_SHOW);
  PumpDialog(top);
  // The starting point: the outer dialog is active, and has to be so again after each modal
  // dialog.
  ASSERT_EQ(GetActiveWindow(), top);

  constexpr UINT kOpen = WM_APP + 2, kCheck = WM_APP + 3;
  // State sampled while the modal dialog is up, since it can no longer be asked for after the
  // close. `topEnabled` starts as true so that its check fails if nothing was sampled.
  struct Seen {
    HWND modal = nullptr, owner = nullptr, active = nullptr, focus = nullptr;
    int focusId = 0;
    bool topEnabled = true, focusInside = false;
  };
  // The modal dialog's first tab stop takes the focus, or the control its WM_INITDIALOG chose.
  for (int chosen : {0, IDC_COUNT}) {
    SCOPED_TRACE(chosen);
    Seen seen;
    INT_PTR answer = 0;
    auto& r = Recorder::Instance();
    r.Reset();
    // Messages of the outer dialog, the page and the modal dialog all arrive in this one handler,
    // which tells them apart by window.
    r.extra = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
      if (hwnd == page && message == kOpen) {
        // As a page's button handler does: the page names itself as the owner.
        answer = DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_TEST), page, &ExtraOnlyProc, 0);
        return TRUE;
      }
      // Zero sends the messages of the two outer dialogs on to TestDialogProc's normal handling.
      if (hwnd == page || hwnd == top) return 0;
      if (message == WM_INITDIALOG) {
        // Posted so that the sampling happens after creation is complete, with focus and
        // activation settled.
        PostMessage(hwnd, kCheck, 0, 0);
        if (chosen) SetFocus(GetDlgItem(hwnd, chosen));
        // FALSE tells the dialog manager that the focus has been placed already; TRUE asks it to
        // focus the first tab stop.
        return chosen ? FALSE : TRUE;
      }
      if (message == kCheck) {
        seen.modal = hwnd;
        seen.owner = GetWindow(hwnd, GW_OWNER);
        seen.active = GetActiveWindow();
        seen.focus = GetFocus();
        seen.focusInside = seen.focus && IsChild(hwnd, seen.focus);
        seen.focusId = GetDlgCtrlID(seen.focus);
        seen.topEnabled = IsWindowEnabled(top);
        // Its buttons take clicks although its owner is disabled.
        SendDlgItemMessage(hwnd, IDOK, BM_CLICK, 0, 0);
        if (IsWindowVisible(hwnd)) EndDialog(hwnd, 0);  // the click was lost: end without hanging
        return TRUE;
      }
      if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        EndDialog(hwnd, 77);
        return TRUE;
      }
      return 0;
    };
    PostMessage(page, kOpen, 0, 0);
    // Dispatching kOpen runs the whole modal dialog inside this pump, so the results are in place
    // when it returns.
    PumpDialog(top);
    // The handler refers to `seen` and `answer`, which end with this iteration, so it must be gone
    // before a later message could call it.
    r.extra = nullptr;
    ASSERT_NE(seen.modal, nullptr);
    EXPECT_EQ(answer, 77);
    // The page was passed as the owner, but a child window cannot own a popup, so its top-level
    // window is named.
    EXPECT_EQ(seen.owner, top);
    EXPECT_EQ(seen.active, seen.modal);
    EXPECT_TRUE(seen.focusInside);
    EXPECT_EQ(seen.focusId, chosen ? chosen : IDC_NAME);
    // The owner is disabled while the modal dialog is up, then enabled and active again once it
    // has closed.
    EXPECT_FALSE(seen.topEnabled);
    EXPECT_FALSE(IsWindow(seen.modal));
    EXPECT_TRUE(IsWindowEnabled(top));
    EXPECT_EQ(GetActiveWindow(), top);
  }

  // A popup created with the page as its parent is owned by the top-level window and activates.
  HWND popup = CreateWindowEx(0, "#32770", "Owned", WS_POPUP | WS_CAPTION, 10, 10, 120, 80, page, nullptr,
                              GetModuleHandle(nullptr), nullptr);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
  EXPECT_EQ(GetParent(popup), top);
  ShowWindow(popup, SW_SHOW);
  PumpDialog(top);
  EXPECT_EQ(GetActiveWindow(), popup);
  DestroyWindow(popup);
  PumpDialog(top);
  DestroyWindow(page);
}

// ---- Screenshots ----

QString ReferencePath() { return QStringLiteral(VS_UI_TEST_DIR "/controls_dialog.png"); }

// Fills the dialog with fixed content and takes its picture.
QImage Screenshot(HWND dialog) {
  // Strings and list rows are added without clearing first, so this expects a freshly opened
  // dialog and one call per dialog.
  for (const char* mode : {"Start/End", "Start/Length", "End/Length"}) {
    SendMessage(GetDlgItem(dialog, IDC_MODE), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(mode));
  }
  SendMessage(GetDlgItem(dialog, IDC_MODE), CB_SETCURSEL, 1, 0);
  SetDlgItemText(dialog, IDC_NAME, "Chorus");
  SendMessage(GetDlgItem(dialog, IDC_SPIN), UDM_SETRANGE32, 0, 99);
  SendMessage(GetDlgItem(dialog, IDC_SPIN), UDM_SETPOS32, 0, 12);
  CheckDlgButton(dialog, IDC_ENABLE, BST_CHECKED);
  CheckRadioButton(dialog, IDC_FAST, IDC_SLOW, IDC_FAST);
  HWND list = GetDlgItem(dialog, IDC_LIST);
  LVCOLUMN column{LVCF_TEXT | LVCF_WIDTH, 0, 120, const_cast<char*>("Marker"), 0, 0};
  SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  for (const char* name : {"Intro", "Verse"}) {
    LVITEM item{};
    item.mask = LVIF_TEXT;
    // An index past the end appends, so the rows come out in the order written: Intro, then Verse.
    item.iItem = 99;
    item.pszText = const_cast<char*>(name);
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  }
  // No focus, so no caret blinks into the picture.
  SetFocus(nullptr);
  PumpDialog(dialog);
  // The client area: the frame is the window manager's or the layer's, not the dialog's.
  QWidget* widget = DialogWidget(dialog);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  // The client area's offset within the window, since grab() counts from the window's corner. With
  // the window at (100, 100) and the client origin at (104, 126), the area starts at (4, 26).
  const QRect area(origin.x - window.left, origin.y - window.top, client.right, client.bottom);
  // This first picture is thrown away. Painting can set off further messages, and the pump after
  // it lets them finish before the picture that counts.
  widget->grab(area);
  PumpDialog(dialog);
  // One fixed pixel format without alpha, whatever the platform's grab delivers, so the comparison
  // works on like images.
  return widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// A deliberate change of the look is taken into the reference by running this test once with
// VS_UPDATE_REFERENCE_IMAGES=1 set.
void CompareWithReference(const QImage& shot, double tolerance) {
  vs::ui::testing::CompareWithReference(shot, ReferencePath(), "controls_dialog_actual.png", tolerance);
}

TEST_F(ControlsTest, TheDialogLooksLikeItsReferenceImage) {
  Open();
  CompareWithReference(Screenshot(dialog_), 0.01);
}

// Under Xvfb with the xcb platform: the test starts a display of its own and runs the child
// case below in a process on it.
TEST(ControlsXcb, TheDialogShowsAndTakesInputUnderXvfb) {
  // A machine without Xvfb skips this test instead of failing it.
  if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
  EXPECT_EQ(vs::ui::testing::RunOnXvfb("ControlsXcbChild.*"), 0);
}

// The same fixture under its own suite name, so the filter passed to RunOnXvfb selects just the
// case meant for the display.
class ControlsXcbChild : public ControlsTest {};

TEST_F(ControlsXcbChild, OnTheDisplay) {
  // An ordinary run of the whole test program also reaches this case, and it skips unless the
  // variable is set.
  if (!std::getenv("VS_XCB_CHILD")) GTEST_SKIP() << "runs inside TheDialogShowsAndTakesInputUnderXvfb";
  // Without this the case could pass on another platform plugin and prove nothing about xcb.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  Open();
  // A display server shows windows asynchronously, so input waits until the window is really
  // exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(DialogWidget(dialog_)));
  auto& r = Recorder::Instance();
  r.Take();
  SetFocus(Item(IDC_NAME));
  QTest::keyClicks(FocusTarget(Item(IDC_NAME)), "z");
  PumpDialog(dialog_);
  EXPECT_EQ(TextOf(Item(IDC_NAME)), "z");
  QTest::mouseClick(WidgetOf(Item(IDOK)), Qt::LeftButton);
  PumpDialog(dialog_);
  auto notes = r.Take();
  ASSERT_FALSE(notes.empty());
  // Only the last note matters here; typing and the focus change have reported before it.
  EXPECT_EQ(notes.back(), (Note{WM_COMMAND, IDOK, BN_CLICKED}));
  // The same picture as offscreen, within a tolerance for the display's rendering.
  CompareWithReference(Screenshot(dialog_), 0.03);
}

}  // namespace
