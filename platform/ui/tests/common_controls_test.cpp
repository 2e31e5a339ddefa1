// The other controls in a plain window: list boxes, multi-line edits, scroll bars, track bars,
// progress bars, tabs, tool bars, status bars and tool tips — what the user's actions report and
// what the messages change.
#include <algorithm>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTreeWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <string>

#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/image_list.h"
#include "ui/list_view_images.h"
#include "ui/owner_drawn_tabs.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"

namespace {

using namespace vs::ui;

// One message as the parent window heard it. Equality leaves out pos, so expected lists can be
// written with three values; a test that cares about pos reads it directly.
struct Heard {
  UINT message;
  int id;
  int code;
  // The item data for WM_DRAWITEM and the signed position for scroll messages; zero otherwise.
  int pos = 0;
  bool operator==(const Heard& o) const { return message == o.message && id == o.id && code == o.code; }
};

// Lets a failed comparison print readable values, with the message number in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Heard& h) {
  return out << "{" << std::hex << h.message << std::dec << ", " << h.id << ", " << h.code << ", " << h.pos << "}";
}

// ParentProc writes these and the tests read them. SetUp resets just gHeard, gVetoTab and
// gTakeRightClick, so a test that uses one of the others clears or restores it itself.
std::vector<Heard> gHeard;
std::vector<DRAWITEMSTRUCT> gDrawn;
NMTOOLBAR gDropDown{};
std::vector<NMTBHOTITEM> gHot;
LRESULT gVetoTab = 0;
LRESULT gTakeRightClick = 0;
POINT gContextAt{};
// Starts at -2, which is neither a row index nor the -1 that means no selection, so an unheard
// WM_CONTEXTMENU shows up.
LRESULT gContextSelection = -2;
std::string gTipText = "Tip text";

// Stands in for an application's window procedure: it records what the controls report and gives
// the answers that the globals ask for.
LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      gHeard.push_back({message, LOWORD(wParam), HIWORD(wParam)});
      return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      gHeard.push_back({message, static_cast<int>(header->idFrom), static_cast<int>(header->code)});
      // The return value is the answer to these two: non-zero keeps the current tab, or tells the
      // list view that the right click has been dealt with.
      if (header->code == TCN_SELCHANGING) return gVetoTab;
      if (header->code == NM_RCLICK) return gTakeRightClick;
      // Copied, because the structure behind lParam need not outlive the notification.
      if (header->code == TBN_DROPDOWN) gDropDown = *reinterpret_cast<NMTOOLBAR*>(lParam);
      if (header->code == TBN_HOTITEMCHANGE) gHot.push_back(*reinterpret_cast<NMTBHOTITEM*>(lParam));
      if (header->code == TTN_GETDISPINFO) {
        auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
        std::snprintf(info->szText, sizeof(info->szText), "%s", gTipText.c_str());
      }
      return 0;
    }
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      gHeard.push_back({message, static_cast<int>(measure->CtlID), static_cast<int>(measure->CtlType)});
      // A height unlike a usual text row, so that a test can tell that the parent's answer was
      // used.
      measure->itemHeight = 30;
      return TRUE;
    }
    case WM_DRAWITEM: {
      auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      // The copy is for checking the fields later; its device context is meant for use during this
      // message.
      gDrawn.push_back(*draw);
      gHeard.push_back({message, static_cast<int>(draw->CtlID), static_cast<int>(draw->CtlType),
                        static_cast<int>(draw->itemData)});
      // Selected items come out red and the others blue, which lets the tests read an item's state
      // from a pixel.
      HBRUSH brush = CreateSolidBrush(draw->itemState & ODS_SELECTED ? RGB(200, 0, 0) : RGB(0, 0, 200));
      FillRect(draw->hDC, &draw->rcItem, brush);
      DeleteObject(brush);
      return TRUE;
    }
    case WM_CONTEXTMENU: {
      auto source = reinterpret_cast<HWND>(wParam);
      gHeard.push_back({message, GetDlgCtrlID(source), 0});
      gContextAt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Asked while the message is being handled, to catch the selection as it stands at that
      // moment and not after the click is over.
      gContextSelection = SendMessage(source, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
      return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The high word is a signed 16-bit position; without the cast a negative one would read as a
      // large positive number.
      gHeard.push_back({message, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam))});
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

void Pump() {
  // Handling a Qt event can post window messages and the other way round, so several rounds let
  // such chains settle.
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::processEvents();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
}

std::vector<Heard> Take() {
  auto out = std::move(gHeard);
  // A moved-from vector has no guaranteed contents; clearing it makes the next recording start
  // from empty.
  gHeard.clear();
  return out;
}

class CommonControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartUi());
    InitCommonControls();
    WNDCLASS wc{};
    wc.lpfnWndProc = &ParentProc;
    wc.lpszClassName = "VsControlsParent";
    // A class background may be a system colour number plus one in place of a brush handle; the
    // one keeps colour 0 from looking like no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
    RegisterClass(&wc);
    parent_ = CreateWindowEx(0, "VsControlsParent", "Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 500, 400,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    Pump();
    // Creating and showing the parent can leave entries behind; each test starts with an empty
    // record.
    gHeard.clear();
    gVetoTab = 0;
    gTakeRightClick = 0;
  }
  void TearDown() override {
    if (IsWindow(parent_)) DestroyWindow(parent_);
    StopUi();
  }
  HWND Make(const char* cls, DWORD style, int id, int x, int y, int cx, int cy, const char* text = "") {
    // For a child window the menu argument carries the control id, which comes back in WM_COMMAND
    // and the other notices.
    HWND hwnd = CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent_,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr) << cls;
    // Settles the new control before the test acts on it. Notices caused by creation are still in
    // gHeard, so tests that mind call Take.
    Pump();
    return hwnd;
  }
  HWND parent_ = nullptr;
};

TEST_F(CommonControlsTest, AListBoxSortsKeepsItemDataAndReportsOnlyTheUsersSelection) {
  HWND list = Make(WC_LISTBOX, LBS_NOTIFY | LBS_SORT | WS_VSCROLL, 10, 10, 10, 150, 120);
  // Sorted without regard to case, the list is Apple, fig, pear. A comparison by character code
  // would give the same order here, so the check below shows the sorting and not the case rule.
  for (const char* item : {"pear", "Apple", "fig"}) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  char text[16];
  SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Apple");
  SendMessage(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "pear");
  // LB_INSERTSTRING puts the item where it is told, in spite of LBS_SORT: the list becomes Apple,
  // zz, fig, pear.
  EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("zz")), 1);
  EXPECT_EQ(SendMessage(list, LB_SETITEMDATA, 1, 77), LB_OKAY);
  EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 1, 0), 77);
  // A start of -1 searches from the top. The match ignores case, and fig has moved to index 2
  // behind zz.
  EXPECT_EQ(SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("FIG")), 2);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
  // Index 9 is past the four items; the call reports an error.
  EXPECT_EQ(SendMessage(list, LB_GETTEXT, 9, reinterpret_cast<LPARAM>(text)), LB_ERR);
  SendMessage(list, LB_SETCURSEL, 3, 0);
  Pump();
  // Covers everything since creation: adding, inserting and selecting by message must leave the
  // parent undisturbed.
  EXPECT_TRUE(Take().empty());
  auto* widget = qobject_cast<QListWidget*>(WidgetOfWindow(list));
  ASSERT_NE(widget, nullptr);
  // Item views take mouse events on their viewport, so the click goes there and not to the list
  // widget itself.
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, widget->visualItemRect(widget->item(0)).center());
  Pump();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
  auto heard = Take();
  ASSERT_FALSE(heard.empty());
  // Just the last entry is compared, since the click may bring other notices, such as one for the
  // focus, before it.
  EXPECT_EQ(heard.back(), (Heard{WM_COMMAND, 10, LBN_SELCHANGE}));

  // Multiple selection.
  HWND multi = Make(WC_LISTBOX, LBS_MULTIPLESEL, 11, 200, 10, 150, 120);
  for (const char* item : {"a", "b", "c"}) SendMessage(multi, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendMessage(multi, LB_SETSEL, TRUE, 0);
  SendMessage(multi, LB_SETSEL, TRUE, 2);
  int selected[4] = {};
  EXPECT_EQ(SendMessage(multi, LB_GETSELCOUNT, 0, 0), 2);
  // The 4 is the room in the array; the return value says how many indices were filled in, here 0
  // and 2.
  EXPECT_EQ(SendMessage(multi, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(selected)), 2);
  EXPECT_EQ(selected[0], 0);
  EXPECT_EQ(selected[1], 2);
  // LB_SETCURSEL belongs to single-selection lists; a multiple-selection one answers with an
  // error.
  EXPECT_EQ(SendMessage(multi, LB_SETCURSEL, 0, 0), LB_ERR);
}

TEST_F(CommonControlsTest, AnOwnerDrawnListBoxIsMeasuredAndDrawnByItsParent) {
  HWND list = Make(WC_LISTBOX, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 12, 10, 10, 150, 120);
  Take();
  SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("first"));
  // The 31 marks the first row, so its WM_DRAWITEM can be told from the second row's through
  // itemData.
  SendMessage(list, LB_SETITEMDATA, 0, 31);
  SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("second"));
  auto* widget = qobject_cast<QListWidget*>(WidgetOfWindow(list));
  ASSERT_NE(widget, nullptr);
  Pump();
  // Grabbing renders the widget at once, and that rendering is what sends WM_DRAWITEM to the
  // parent.
  QImage image = widget->viewport()->grab().toImage();
  bool measured = false, drawn = false;
  for (const Heard& h : Take()) {
    measured = measured || (h.message == WM_MEASUREITEM && h.id == 12 && h.code == ODT_LISTBOX);
    drawn = drawn || (h.message == WM_DRAWITEM && h.id == 12 && h.code == ODT_LISTBOX && h.pos == 31);
  }
  EXPECT_TRUE(measured);
  EXPECT_TRUE(drawn);
  // The height the parent measured, in the colour it drew.
  EXPECT_EQ(widget->visualItemRect(widget->item(0)).height(), 30);
  // Nothing is selected, so the parent's blue is expected.
  EXPECT_EQ(image.pixelColor(5, 5), QColor(0, 0, 200));
}

TEST_F(CommonControlsTest, AMultiLineEditCountsLinesAndTakesReturn) {
  HWND edit = Make(WC_EDIT, ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL, 20, 10, 10, 200, 100);
  // Offsets used below: "one" takes 0 to 2, "two" 4 to 6 and "three" 8 to 12, with one character
  // for each line break, 13 in all.
  SetWindowText(edit, "one\ntwo\nthree");
  // A multi-line edit changed by WM_SETTEXT does not notify.
  Pump();
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, 2, 0), 8);
  EXPECT_EQ(SendMessage(edit, EM_LINELENGTH, 8, 0), 5);
  EXPECT_EQ(SendMessage(edit, EM_LINEFROMCHAR, 5, 0), 1);
  char line[16] = {};
  *reinterpret_cast<WORD*>(line) = sizeof(line) - 1;
  // The first word of the buffer says how much room there is, here 15. The copied text comes
  // without a terminator; the zeroed array supplies it.
  EXPECT_EQ(SendMessage(edit, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line)), 3);
  EXPECT_STREQ(line, "two");
  SetFocus(edit);
  // The caret goes behind "one", so Return splits there and gives a fourth, empty line.
  SendMessage(edit, EM_SETSEL, 3, 3);
  Take();
  QWidget* widget = WidgetOfWindow(edit);
  // The keys go to the inner widget that has the focus, if there is one, as real typing would.
  QTest::keyClick(widget->focusWidget() ? widget->focusWidget() : widget, Qt::Key_Return);
  Pump();
  EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 4);
  EXPECT_TRUE(SendMessage(edit, EM_GETMODIFY, 0, 0));
  auto heard = Take();
  // EN_UPDATE comes before the change is shown and EN_CHANGE after it, so the order is part of the
  // check.
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_COMMAND, 20, EN_UPDATE}, {WM_COMMAND, 20, EN_CHANGE}}));
  // A limit refuses what goes past it and says so.
  SendMessage(edit, EM_LIMITTEXT, 14, 0);
  QTest::keyClicks(widget->focusWidget() ? widget->focusWidget() : widget, "xy");
  Pump();
  char text[32];
  GetWindowText(edit, text, sizeof(text));
  // The 13 characters and the new line break already make 14, so neither x nor y gets in.
  EXPECT_EQ(std::string(text).size(), 14u);
  heard = Take();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), (Heard{WM_COMMAND, 20, EN_MAXTEXT}));
}

TEST_F(CommonControlsTest, AScrollBarReportsAndMovesOnlyWhenItsParentSetsThePosition) {
  HWND bar = Make(WC_SCROLLBAR, SBS_HORZ, 30, 10, 10, 200, 18);
  // Range 0 to 100, a page of 10 and position 20; SetScrollInfo returns the position after the
  // call.
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 20, 0};
  EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, TRUE), 20);
  auto* widget = qobject_cast<QScrollBar*>(WidgetOfWindow(bar));
  ASSERT_NE(widget, nullptr);
  widget->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  Pump();
  // One step gives the movement and then the end of scrolling. ParentProc sets no position, so the
  // bar must still stand at 20.
  EXPECT_EQ(Take(), (std::vector<Heard>{{WM_HSCROLL, 30, SB_LINERIGHT}, {WM_HSCROLL, 30, SB_ENDSCROLL}}));
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 20);
  // SetScrollPos returns the old position, 20. The new one is limited to 100 - 10 + 1 = 91.
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, 95, TRUE), 20);
  // The page keeps the position inside max - page + 1.
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 91);
  int low = -1, high = -1;
  EXPECT_TRUE(GetScrollRange(bar, SB_CTL, &low, &high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 100);
  // A window's own bars keep their settings.
  SCROLLINFO own{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS, 0, 50, 0, 60, 0};
  // No page is given here, so the limit is the maximum itself: 60 becomes 50.
  EXPECT_EQ(SetScrollInfo(parent_, SB_VERT, &own, TRUE), 50);
  EXPECT_EQ(GetScrollPos(parent_, SB_VERT), 50);
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False passes the event on, so the widget still paints and counting changes nothing.
    return false;
  }
};

TEST_F(CommonControlsTest, AScrollBarRepaintsOnlyWhenItsThumbOrAnEndChanges) {
  HWND bar = Make(WC_SCROLLBAR, SBS_HORZ, 31, 10, 40, 200, 18);
  // The shaft is under 200 pixels for a range of about 100000, so a pixel stands for more than 500
  // units and the move by 10 below is about 0.02 pixel.
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100000, 1000, 50000, 0};
  SetScrollInfo(bar, SB_CTL, &info, TRUE);
  QWidget* widget = WidgetOfWindow(bar);
  ASSERT_NE(widget, nullptr);
  PaintCounter counter;
  widget->installEventFilter(&counter);
  Pump();
  ASSERT_GT(counter.paints, 0) << "the bar is shown";
  counter.paints = 0;
  const QImage before = widget->grab().toImage();
  // The grab above painted the bar too and was counted; the count has to start again before the
  // move.
  counter.paints = 0;
  // Far less than a pixel of the shaft: the bar looks the same and is left alone.
  SetScrollPos(bar, SB_CTL, 50010, TRUE);
  Pump();
  EXPECT_EQ(counter.paints, 0);
  EXPECT_EQ(widget->grab().toImage(), before);
  counter.paints = 0;
  // A clear move, then both ends: the last position is 100000 - 1000 + 1 = 99001.
  for (int pos : {70000, 0, 99001}) {
    SCOPED_TRACE(pos);
    SetScrollPos(bar, SB_CTL, pos, TRUE);
    Pump();
    EXPECT_GT(counter.paints, 0);
    counter.paints = 0;
  }
  widget->removeEventFilter(&counter);
}

TEST_F(CommonControlsTest, ATrackBarMovesItselfAndReportsKeysWithTheirEnd) {
  HWND track = Make(TRACKBAR_CLASS, TBS_HORZ | TBS_AUTOTICKS, 40, 10, 10, 200, 30);
  // The range travels in one value, the low word the minimum and the high word the maximum.
  SendMessage(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
  SendMessage(track, TBM_SETPOS, TRUE, 4);
  Pump();
  // Setting the range and position by message is not a user's action, so the parent hears nothing.
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(SendMessage(track, TBM_GETPOS, 0, 0), 4);
  EXPECT_EQ(SendMessage(track, TBM_GETRANGEMAX, 0, 0), 10);
  SetFocus(track);
  Take();
  QTest::keyClick(WidgetOfWindow(track), Qt::Key_Right);
  Pump();
  EXPECT_EQ(SendMessage(track, TBM_GETPOS, 0, 0), 5);
  // The key moves the thumb from 4 to 5 without the parent's help, unlike a scroll bar; releasing
  // it brings TB_ENDTRACK.
  EXPECT_EQ(Take(), (std::vector<Heard>{{WM_HSCROLL, 40, TB_LINEDOWN}, {WM_HSCROLL, 40, TB_ENDTRACK}}));
}

TEST_F(CommonControlsTest, ButtonsAndStaticsShowImages) {
  HWND button = Make(WC_BUTTON, BS_PUSHBUTTON | BS_ICON, 95, 10, 10, 40, 40);
  HICON icon = LoadIcon(nullptr, IDI_WARNING);
  ASSERT_NE(icon, nullptr);
  // Stock icons are shared: loading one twice gives the same handle, so nobody destroys it here.
  EXPECT_EQ(LoadIcon(nullptr, IDI_WARNING), icon);
  // BM_SETIMAGE returns the image set before, of which there is none yet.
  EXPECT_EQ(SendMessage(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendMessage(button, BM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(icon));
  auto* widget = qobject_cast<QAbstractButton*>(WidgetOfWindow(button));
  ASSERT_NE(widget, nullptr);
  EXPECT_FALSE(widget->icon().isNull());
  // An owner-drawn static is the parent's to paint.
  HWND drawn = Make(WC_STATIC, SS_OWNERDRAW, 97, 120, 10, 40, 20);
  Take();
  QImage picture = WidgetOfWindow(drawn)->grab().toImage();
  EXPECT_EQ(Take().back(), (Heard{WM_DRAWITEM, 97, ODT_STATIC}));
  // The centre of the 40 by 20 control, in the blue that ParentProc uses for anything not
  // selected.
  EXPECT_EQ(picture.pixelColor(20, 10), QColor(0, 0, 200));
  HWND label = Make(WC_STATIC, SS_ICON, 96, 60, 10, 10, 10);
  SendMessage(label, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  EXPECT_EQ(SendMessage(label, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(icon));
  // An icon static takes the icon's size.
  RECT r;
  GetWindowRect(label, &r);
  // Created 10 by 10, the static has grown to the stock icon's 32 pixels.
  EXPECT_EQ(r.right - r.left, 32);
}

TEST_F(CommonControlsTest, AProgressBarStartsOverPastItsEnd) {
  HWND bar = Make(PROGRESS_CLASS, 0, 50, 10, 10, 200, 16);
  // The message returns the range that was in force, the default 0 to 100, packed into one value.
  EXPECT_EQ(SendMessage(bar, PBM_SETRANGE32, 0, 50), MAKELONG(0, 100));
  SendMessage(bar, PBM_SETSTEP, 20, 0);
  // PBM_STEPIT returns the position before the step: 0, 20, 40. The third step reaches 60, which
  // is 10 past the end at 50, so the bar stands at 10.
  EXPECT_EQ(SendMessage(bar, PBM_STEPIT, 0, 0), 0);
  EXPECT_EQ(SendMessage(bar, PBM_STEPIT, 0, 0), 20);
  EXPECT_EQ(SendMessage(bar, PBM_STEPIT, 0, 0), 40);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 10);
  // A position set directly is cut to the range instead of starting over: 80 becomes 50, and the
  // old position 10 comes back.
  EXPECT_EQ(SendMessage(bar, PBM_SETPOS, 80, 0), 10);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 50);
  PBRANGE range{};
  // TRUE asks for the low limit as the return value, while the structure receives both.
  EXPECT_EQ(SendMessage(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 0);
  EXPECT_EQ(range.iHigh, 50);
}

TEST_F(CommonControlsTest, ATabAsksBeforeTheUserChangesItAndMessagesChangeItSilently) {
  HWND tab = Make(WC_TABCONTROL, 0, 60, 10, 10, 300, 200);
  for (const char* text : {"Record", "Display", "Edit"}) {
    TCITEM item{TCIF_TEXT | TCIF_PARAM, 0, 0, const_cast<char*>(text), 0, -1, 5};
    // The current item count is used as the index, so each tab is appended behind the others.
    SendMessage(tab, TCM_INSERTITEM, static_cast<WPARAM>(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0)), reinterpret_cast<LPARAM>(&item));
  }
  // The first tab inserted becomes the selected one. TCM_SETCURSEL then returns that old index, 0.
  EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessage(tab, TCM_SETCURSEL, 2, 0), 0);
  Pump();
  EXPECT_TRUE(Take().empty());
  auto* bar = WidgetOfWindow(tab)->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  Pump();
  EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 1);
  // The question comes first, the change after it and the click last; a parent relies on this
  // order to save the old page before showing the new one.
  EXPECT_EQ(Take(), (std::vector<Heard>{{WM_NOTIFY, 60, static_cast<int>(TCN_SELCHANGING)},
                                        {WM_NOTIFY, 60, static_cast<int>(TCN_SELCHANGE)},
                                        {WM_NOTIFY, 60, static_cast<int>(NM_CLICK)}}));
  gVetoTab = TRUE;
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  Pump();
  // The parent's non-zero answer to TCN_SELCHANGING kept tab 1 although tab 0 was clicked.
  EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 1);
  // The display area lies inside the frame, below the tabs.
  RECT area{0, 0, 300, 200};
  // FALSE turns the control's whole rectangle into the display area; TRUE would go the other way.
  SendMessage(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  EXPECT_GT(area.top, 10);
  EXPECT_GT(area.left, 0);
  TCITEM item{TCIF_PARAM, 0, 0, nullptr, 0, 0, 0};
  SendMessage(tab, TCM_GETITEM, 2, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(item.lParam, 5);
}

TEST_F(CommonControlsTest, AnOwnerDrawnTabHasItsParentPaintEveryTab) {
  HWND tab = Make(WC_TABCONTROL, TCS_OWNERDRAWFIXED, 61, 10, 10, 300, 200);
  LPARAM data = 7;
  for (const char* text : {"Gain", "A much longer title"}) {
    // The item data counts up with the index, 7 for the first tab and 8 for the second, and must
    // come back in each drawing.
    TCITEM item{TCIF_TEXT | TCIF_PARAM, 0, 0, const_cast<char*>(text), 0, -1, data++};
    SendMessage(tab, TCM_INSERTITEM, static_cast<WPARAM>(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0)), reinterpret_cast<LPARAM>(&item));
  }
  SendMessage(tab, TCM_SETCURSEL, 1, 0);
  Pump();
  auto* bar = WidgetOfWindow(tab)->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  gDrawn.clear();
  QImage image = bar->grab().toImage();
  // A single grab must bring one drawing per tab, including the one that is not selected.
  ASSERT_EQ(gDrawn.size(), 2u);
  for (UINT i = 0; i < 2; ++i) {
    const DRAWITEMSTRUCT& d = gDrawn[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(d.CtlType, static_cast<UINT>(ODT_TAB));
    EXPECT_EQ(d.CtlID, 61u);
    EXPECT_EQ(d.itemID, i);
    EXPECT_EQ(d.itemData, 7u + i);
    EXPECT_EQ(d.itemAction, static_cast<UINT>(ODA_DRAWENTIRE));
    EXPECT_EQ(d.hwndItem, tab);
    EXPECT_EQ(d.itemState & ODS_SELECTED, i == 1 ? static_cast<UINT>(ODS_SELECTED) : 0u);
    // The item rectangle is the tab's.
    RECT r{};
    SendMessage(tab, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
    // Width and height are compared, not the place.
    EXPECT_EQ(d.rcItem.right - d.rcItem.left, r.right - r.left);
    EXPECT_EQ(d.rcItem.bottom - d.rcItem.top, r.bottom - r.top);
  }
  EXPECT_GT(gDrawn[1].rcItem.right, gDrawn[0].rcItem.right) << "the longer title is the wider tab";
  // What the parent painted is what shows.
  EXPECT_EQ(image.pixelColor(bar->tabRect(0).center()), QColor(0, 0, 200));
  // Tab 1 was selected by message, so it is the red one.
  EXPECT_EQ(image.pixelColor(bar->tabRect(1).center()), QColor(200, 0, 0));

  SetFocus(tab);
  Pump();
  ASSERT_EQ(GetFocus(), tab);
  gDrawn.clear();
  bar->grab();
  ASSERT_EQ(gDrawn.size(), 2u);
  // With the control focused, the focus state belongs to the selected tab alone.
  EXPECT_EQ(gDrawn[1].itemState & ODS_FOCUS, static_cast<UINT>(ODS_FOCUS));
  EXPECT_EQ(gDrawn[0].itemState & ODS_FOCUS, 0u);
}

TEST_F(CommonControlsTest, AToolBarSendsItsButtonsCommandsAndKeepsTheirStates) {
  HWND bar = Make(TOOLBARCLASSNAME, TBSTYLE_FLAT, 70, 0, 0, 0, 0);
  SendMessage(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  TBBUTTON buttons[3] = {};
  // The string pointer in the last field gives the button its text; the number after the image
  // index is the command that a click sends.
  buttons[0] = TBBUTTON{0, 901, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, reinterpret_cast<INT_PTR>("Play")};
  buttons[1] = TBBUTTON{0, 0, 0, TBSTYLE_SEP, {}, 0, 0};
  buttons[2] = TBBUTTON{1, 902, TBSTATE_ENABLED, TBSTYLE_CHECK, {}, 0, reinterpret_cast<INT_PTR>("Loop")};
  EXPECT_TRUE(SendMessage(bar, TB_ADDBUTTONS, 3, reinterpret_cast<LPARAM>(buttons)));
  SendMessage(bar, TB_AUTOSIZE, 0, 0);
  Pump();
  EXPECT_EQ(SendMessage(bar, TB_BUTTONCOUNT, 0, 0), 3);
  // Separators count as buttons for the index, so command 902 is at 2.
  EXPECT_EQ(SendMessage(bar, TB_COMMANDTOINDEX, 902, 0), 2);
  RECT r;
  GetWindowRect(bar, &r);
  RECT client;
  GetClientRect(parent_, &client);
  // Created with no size at all, the bar takes the parent's client width when it sizes itself.
  EXPECT_EQ(r.right - r.left, client.right);
  auto tools = WidgetOfWindow(bar)->findChildren<QToolButton*>();
  // The separator has no QToolButton, so tools[1] is the third entry, command 902.
  ASSERT_EQ(tools.size(), 2);
  Take();
  QTest::mouseClick(tools[1], Qt::LeftButton);
  Pump();
  EXPECT_EQ(Take(), (std::vector<Heard>{{WM_COMMAND, 902, BN_CLICKED}}));
  // A TBSTYLE_CHECK button changes its own state on a click, before any message from the parent.
  EXPECT_TRUE(SendMessage(bar, TB_ISBUTTONCHECKED, 902, 0));
  SendMessage(bar, TB_ENABLEBUTTON, 901, FALSE);
  EXPECT_FALSE(SendMessage(bar, TB_ISBUTTONENABLED, 901, 0));
  QTest::mouseClick(tools[0], Qt::LeftButton);
  Pump();
  // Command 901 is disabled, so the click on it must not reach the parent.
  EXPECT_TRUE(Take().empty());
}

// A strip of cells of one colour each, the mask colour around their centres.
HBITMAP Strip(int cell, const std::vector<COLORREF>& colours, int extra = 0) {
  HDC dc = CreateCompatibleDC(nullptr);
  // The extra pixels lie to the right of the last cell and stay in the mask colour.
  HBITMAP strip = CreateCompatibleBitmap(dc, cell * static_cast<int>(colours.size()) + extra, cell);
  HGDIOBJ old = SelectObject(dc, strip);
  RECT all{0, 0, cell * static_cast<int>(colours.size()) + extra, cell};
  HBRUSH mask = CreateSolidBrush(RGB(192, 192, 192));
  FillRect(dc, &all, mask);
  DeleteObject(mask);
  for (size_t k = 0; k < colours.size(); ++k) {
    HBRUSH brush = CreateSolidBrush(colours[k]);
    // A two-pixel margin is left on each side: for a cell of 8, the second cell is filled from 10
    // up to but not including 14.
    RECT r{static_cast<int>(k) * cell + 2, 2, static_cast<int>(k + 1) * cell - 2, cell - 2};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  // A bitmap has to be out of the device context before the context goes and others use it. The
  // caller owns the returned bitmap.
  SelectObject(dc, old);
  DeleteDC(dc);
  return strip;
}

// The middle of a cell, inside the colour that Strip paints there: pixel (4, 4) for a cell of 8.
QRgb Centre(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); }

TEST_F(CommonControlsTest, ImageListsCutBitmapsIntoCellsWithTheMaskColourClear) {
  HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR32 | ILC_MASK, 3, 1);
  ASSERT_NE(list, nullptr);
  // A part cell at the end is not an image.
  HBITMAP strip = Strip(8, {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200)}, 5);
  // The strip is 3 * 8 + 5 = 29 pixels wide, which gives three whole images, the first at index 0.
  EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(192, 192, 192)), 0);
  EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(192, 192, 192)), 3) << "the index of the first image added";
  // The list was created for three images with a growth of one, and still takes all six.
  EXPECT_EQ(ImageList_GetImageCount(list), 6);
  // The pointer is kept and read again after later additions and removals, so it must go on
  // showing the list's current images.
  const std::vector<QImage>* images = ImageListImages(list);
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(Centre((*images)[0]), qRgb(200, 0, 0));
  // The corner lies in the strip's margin, which has the mask colour.
  EXPECT_EQ(qAlpha((*images)[0].pixel(0, 0)), 0) << "the mask colour is clear";
  EXPECT_EQ(ImageList_AddMasked(list, strip, CLR_NONE), 6);
  EXPECT_EQ(qAlpha((*images)[6].pixel(0, 0)), 255) << "no mask colour, nothing clear";
  ASSERT_TRUE(ImageList_Remove(list, 1));
  // Red, green, blue without the green at index 1 leaves blue there.
  EXPECT_EQ(Centre((*images)[1]), qRgb(0, 0, 200)) << "the later images move up";
  // Seven images less one leaves six, so index 9 does not exist.
  EXPECT_FALSE(ImageList_Remove(list, 9));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  // An index of -1 empties the list; the list itself lives on and keeps its cell size.
  ASSERT_TRUE(ImageList_Remove(list, -1));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  // Checks both sizes at once: 8 * 100 + 8 = 808.
  EXPECT_EQ(cx * 100 + cy, 808);
  EXPECT_TRUE(ImageList_Destroy(list));
  // The handle is dead after the first call; further uses fail with an error instead of touching
  // the old list.
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(ImageList_Create(0, 8, ILC_COLOR32, 1, 1), nullptr);
  // The list took its own copies of the pixels, so the strip still belongs to the test.
  DeleteObject(strip);
}

TEST_F(CommonControlsTest, AToolBarDrawsFromItsImageListsAndDropsDownItsArrowButtons) {
  HWND bar = Make(TOOLBARCLASSNAME, TBSTYLE_FLAT | TBSTYLE_TOOLTIPS, 70, 0, 0, 0, 0);
  TBBUTTON buttons[3] = {};
  buttons[0] = TBBUTTON{0, 901, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0};
  // A state without TBSTATE_ENABLED, so this button starts out disabled and draws from the second
  // image list.
  buttons[1] = TBBUTTON{1, 902, 0, TBSTYLE_BUTTON, {}, 0, 0};
  buttons[2] = TBBUTTON{2, 903, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0};
  ASSERT_TRUE(SendMessage(bar, TB_ADDBUTTONS, 3, reinterpret_cast<LPARAM>(buttons)));
  SendMessage(bar, TB_SETBUTTONSIZE, 0, MAKELPARAM(28, 29));
  SendMessage(bar, TB_AUTOSIZE, 0, 0);
  EXPECT_EQ(SendMessage(bar, TB_GETBUTTONSIZE, 0, 0), MAKELONG(28, 29));
  HIMAGELIST normal = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
  HIMAGELIST disabled = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
  HBITMAP colours = Strip(16, {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200)});
  HBITMAP greys = Strip(16, {RGB(90, 90, 90), RGB(100, 100, 100), RGB(110, 110, 110)});
  ImageList_AddMasked(normal, colours, RGB(192, 192, 192));
  ImageList_AddMasked(disabled, greys, RGB(192, 192, 192));
  // Both calls return the list set before, and there is none yet.
  EXPECT_EQ(SendMessage(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal)), 0);
  EXPECT_EQ(SendMessage(bar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabled)), 0);
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessage(bar, TB_GETIMAGELIST, 0, 0)), normal);
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessage(bar, TB_GETDISABLEDIMAGELIST, 0, 0)), disabled);
  Pump();
  auto tools = WidgetOfWindow(bar)->findChildren<QToolButton*>();
  ASSERT_EQ(tools.size(), 3);
  // Reads the centre pixel of what a button's icon gives in the asked mode, which identifies the
  // image by its colour.
  auto shown = [&](int i, QIcon::Mode mode) { return Centre(tools[i]->icon().pixmap(16, 16, mode).toImage()); };
  EXPECT_EQ(shown(0, QIcon::Normal), qRgb(200, 0, 0));
  EXPECT_FALSE(tools[1]->isEnabled());
  EXPECT_EQ(shown(1, QIcon::Disabled), qRgb(100, 100, 100)) << "a disabled button draws from the disabled list";
  // The bar draws from the list itself: a list filled anew shows at the next paint.
  ImageList_Remove(normal, -1);
  ImageList_AddMasked(normal, greys, RGB(192, 192, 192));
  // The grab makes the bar paint. No message told it of the new contents, so this is where it has
  // to notice them.
  WidgetOfWindow(bar)->grab();
  EXPECT_EQ(shown(0, QIcon::Normal), qRgb(90, 90, 90));

  // A drop-down button with a drawn arrow: the arrow drops down, the rest is a command.
  EXPECT_EQ(SendMessage(bar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS), 0);
  EXPECT_EQ(SendMessage(bar, TB_GETEXTENDEDSTYLE, 0, 0), TBSTYLE_EX_DRAWDDARROWS);
  TBBUTTONINFO info{};
  info.cbSize = sizeof(info);
  // dwMask names the fields that count, so the image and the command of button 903 stay as they
  // are.
  info.dwMask = TBIF_STYLE;
  info.fsStyle = BTNS_DROPDOWN;
  EXPECT_TRUE(SendMessage(bar, TB_SETBUTTONINFO, 903, reinterpret_cast<LPARAM>(&info)));
  TBBUTTONINFO back{};
  back.cbSize = sizeof(back);
  back.dwMask = TBIF_STYLE | TBIF_IMAGE;
  // On success the message returns the button's index, 2, and -1 for a command the bar does not
  // have.
  EXPECT_EQ(SendMessage(bar, TB_GETBUTTONINFO, 903, reinterpret_cast<LPARAM>(&back)), 2);
  EXPECT_EQ(back.fsStyle, BTNS_DROPDOWN);
  EXPECT_EQ(back.iImage, 2);
  EXPECT_EQ(SendMessage(bar, TB_GETBUTTONINFO, 999, reinterpret_cast<LPARAM>(&back)), -1);
  Pump();
  RECT item{}, byIndex{};
  ASSERT_TRUE(SendMessage(bar, TB_GETRECT, 903, reinterpret_cast<LPARAM>(&item)));
  ASSERT_TRUE(SendMessage(bar, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&byIndex)));
  EXPECT_EQ(item.left, byIndex.left);
  // The set size is 28 by 29; the arrow adds to the width and leaves the height alone.
  EXPECT_GT(item.right - item.left, 28) << "the arrow widens the button";
  EXPECT_EQ(item.bottom - item.top, 29);
  Take();
  // Three pixels from the right edge lies in the arrow, while the click at x = 4 below lies in the
  // main part.
  QTest::mouseClick(tools[2], Qt::LeftButton, {}, QPoint(tools[2]->width() - 3, tools[2]->height() / 2));
  Pump();
  EXPECT_EQ(Take(), (std::vector<Heard>{{WM_NOTIFY, 70, static_cast<int>(TBN_DROPDOWN)}}));
  // The notice names the button by command and carries its rectangle, so a parent can place a menu
  // under it.
  EXPECT_EQ(gDropDown.iItem, 903);
  EXPECT_EQ(gDropDown.rcButton.left, item.left);
  EXPECT_EQ(gDropDown.rcButton.bottom, item.bottom);
  QTest::mouseClick(tools[2], Qt::LeftButton, {}, QPoint(4, tools[2]->height() / 2));
  Pump();
  EXPECT_EQ(Take(), (std::vector<Heard>{{WM_COMMAND, 903, BN_CLICKED}}));
  // Without drawn arrows the whole button drops down.
  SendMessage(bar, TB_SETEXTENDEDSTYLE, 0, 0);
  QTest::mouseClick(tools[2], Qt::LeftButton, {}, QPoint(4, tools[2]->height() / 2));
  Pump();
  EXPECT_EQ(Take(), (std::vector<Heard>{{WM_NOTIFY, 70, static_cast<int>(TBN_DROPDOWN)}}));

  // The pointer going from button to button and off the bar.
  gHot.clear();
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(tools[0], &enter);
  // Leaving one button and entering the next come without a Pump between them, so they must make
  // one change from 901 to 903. That is why three notices are expected and not four.
  QApplication::sendEvent(tools[0], &leave);
  QApplication::sendEvent(tools[2], &enter);
  Pump();
  // Here nothing follows the leave before the Pump, so the pointer counts as gone from the bar and
  // idNew is 0.
  QApplication::sendEvent(tools[2], &leave);
  Pump();
  ASSERT_EQ(gHot.size(), 3u);
  EXPECT_EQ(gHot[0].idNew, 901);
  EXPECT_TRUE(gHot[0].dwFlags & HICF_ENTERING);
  EXPECT_EQ(gHot[1].idOld, 901);
  EXPECT_EQ(gHot[1].idNew, 903);
  EXPECT_EQ(gHot[2].idNew, 0);
  EXPECT_TRUE(gHot[2].dwFlags & HICF_LEAVING);

  // A tip is asked for by the button's command.
  Take();
  gTipText = "Play it";
  QPoint at = tools[0]->rect().center();
  QHelpEvent help(QEvent::ToolTip, at, tools[0]->mapToGlobal(at));
  QApplication::sendEvent(tools[0], &help);
  // The sender id is the button's command 901, not the bar's own id 70.
  EXPECT_EQ(Take(), (std::vector<Heard>{{WM_NOTIFY, 901, static_cast<int>(TTN_GETDISPINFO)}}));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Play it"));
  // Put back, because the tool tip test expects this text and SetUp does not reset it.
  gTipText = "Tip text";
  // The bar draws from the lists without owning them, so it goes before they do.
  DestroyWindow(bar);
  ImageList_Destroy(normal);
  ImageList_Destroy(disabled);
  DeleteObject(colours);
  DeleteObject(greys);
}

TEST_F(CommonControlsTest, AStatusBarKeepsToItsParentsBottomWithItsParts) {
  HWND status = Make(STATUSCLASSNAME, SBARS_SIZEGRIP, 80, 0, 0, 0, 0, "Ready");
  RECT client, r;
  GetClientRect(parent_, &client);
  GetWindowRect(status, &r);
  // The window rectangle is in screen coordinates and has to be turned into the parent's client
  // coordinates to compare bottoms.
  POINT top{r.left, r.top};
  ScreenToClient(parent_, &top);
  EXPECT_EQ(r.right - r.left, client.right);
  EXPECT_EQ(top.y + (r.bottom - r.top), client.bottom);
  // Right edges of the parts; -1 lets the last part run to the end of the bar.
  int edges[3] = {100, 200, -1};
  EXPECT_TRUE(SendMessage(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges)));
  SendMessage(status, SB_SETTEXT, 1, reinterpret_cast<LPARAM>("44100 Hz"));
  char text[32] = {};
  // The low word of the result is the text length: "44100 Hz" has 8 characters.
  EXPECT_EQ(LOWORD(SendMessage(status, SB_GETTEXT, 1, reinterpret_cast<LPARAM>(text))), 8);
  EXPECT_STREQ(text, "44100 Hz");
  // With no array given, SB_GETPARTS just returns the number of parts.
  EXPECT_EQ(SendMessage(status, SB_GETPARTS, 0, 0), 3);
  RECT part{};
  EXPECT_TRUE(SendMessage(status, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&part)));
  // Part 1 begins where part 0 ends, at 100.
  EXPECT_EQ(part.left, 100);
  // The parent hands its WM_SIZE on; the bar follows the new bottom.
  MoveWindow(parent_, 20, 20, 600, 300, TRUE);
  GetClientRect(parent_, &client);
  SendMessage(status, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  GetWindowRect(status, &r);
  EXPECT_EQ(r.right - r.left, client.right);
}

TEST_F(CommonControlsTest, AToolTipShowsAToolsTextAndAsksForItWhenItIsACallback) {
  HWND tip = CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, parent_,
                            nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  HWND button = Make(WC_BUTTON, BS_PUSHBUTTON, 90, 10, 10, 80, 24, "Go");
  // TTF_IDISHWND makes the id a window handle, so the whole button is the tool. The callback value
  // in place of a text means that the parent is asked when the tip is about to show.
  TOOLINFO tool{sizeof(TOOLINFO), TTF_IDISHWND | TTF_SUBCLASS, parent_, reinterpret_cast<UINT_PTR>(button), {}, nullptr,
                LPSTR_TEXTCALLBACK, 0};
  EXPECT_TRUE(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool)));
  // This tool is a rectangle in the parent with the plain id 7 and a text of its own.
  TOOLINFO fixed{sizeof(TOOLINFO), 0, parent_, 7, {200, 200, 260, 240}, nullptr, const_cast<char*>("Fixed"), 0};
  EXPECT_TRUE(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&fixed)));
  EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
  char text[80] = {};
  fixed.lpszText = text;
  // The tool is found by its window and id; the text goes to the buffer now in lpszText, with
  // wParam giving its size.
  SendMessage(tip, TTM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(&fixed));
  EXPECT_STREQ(text, "Fixed");
  Take();
  QWidget* widget = WidgetOfWindow(button);
  const QPoint at = widget->rect().center();
  QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &help);
  Pump();
  auto heard = Take();
  ASSERT_FALSE(heard.empty());
  // With TTF_IDISHWND the sender id is the button's handle, cut to int just as ParentProc records
  // it.
  EXPECT_EQ(heard.front(), (Heard{WM_NOTIFY, static_cast<int>(reinterpret_cast<UINT_PTR>(button)), static_cast<int>(TTN_GETDISPINFO)}));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Tip text"));
  SendMessage(tip, TTM_POP, 0, 0);
  SendMessage(tip, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&tool));
  // Deleting the button's tool leaves the rectangle one.
  EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  DestroyWindow(tip);
}

TEST_F(CommonControlsTest, AListViewShowsEachItemsStateImageBeforeItsImageAndHitTestsThem) {
  HWND list = Make(WC_LISTVIEW, LVS_REPORT | LVS_SINGLESEL, 40, 10, 10, 300, 200);
  HIMAGELIST states = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
  HIMAGELIST small = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 0);
  // One colour per state image, so a row's state can be read from the picture.
  const COLORREF colours[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(200, 200, 0)};
  ImageList_AddMasked(states, Strip(16, {colours[0], colours[1], colours[2], colours[3]}), RGB(192, 192, 192));
  ImageList_AddMasked(small, Strip(16, {RGB(200, 0, 200)}), RGB(192, 192, 192));
  SendMessage(list, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states));
  SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessage(list, LVM_GETIMAGELIST, LVSIL_STATE, 0)), states);
  LVCOLUMN column{LVCF_WIDTH | LVCF_TEXT, 0, 200, const_cast<char*>("Name"), 0, 0};
  SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  const char* names[] = {"one", "two", "three", "four"};
  for (int i = 0; i < 4; ++i) {
    LVITEM item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
    item.iItem = i;
    item.pszText = const_cast<char*>(names[i]);
    item.iImage = 0;
    // State images are numbered from one, with zero for none: row 0 asks for number 1, which is
    // the list's image 0.
    item.state = INDEXTOSTATEIMAGEMASK(i + 1);
    item.stateMask = LVIS_STATEIMAGEMASK;
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  }
  EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, 2, LVIS_STATEIMAGEMASK), LRESULT(INDEXTOSTATEIMAGEMASK(3)));
  auto* tree = qobject_cast<QTreeWidget*>(WidgetOfWindow(list));
  ASSERT_NE(tree, nullptr);
  Pump();
  // Where a colour is first met along the middle of a row, or -1.
  auto find = [&](const QImage& image, int row, COLORREF colour) {
    // Uses the row's middle line, which crosses both images inside their coloured centres.
    const int y = tree->visualItemRect(tree->topLevelItem(row)).center().y();
    const QRgb wanted = qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == wanted) return QPoint(x, y);
    }
    return QPoint(-1, y);
  };
  QImage image = tree->viewport()->grab().toImage();
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    const QPoint state = find(image, row, colours[row]);
    const QPoint icon = find(image, row, RGB(200, 0, 200));
    ASSERT_GE(state.x(), 0);
    ASSERT_GT(icon.x(), state.x());
    // Both cells are 16 wide with the same margin, so the same point of the next image must follow
    // within 20 pixels.
    EXPECT_LT(icon.x(), state.x() + 20);
    // Four pixels on from the first coloured pixel is well inside the 12-pixel centre of a
    // 16-pixel cell; x = 150 is past both images and within the 200-pixel column.
    const std::pair<QPoint, UINT> points[] = {{state + QPoint(4, 0), LVHT_ONITEMSTATEICON},
                                              {icon + QPoint(4, 0), LVHT_ONITEMICON},
                                              {QPoint(150, state.y()), LVHT_ONITEMLABEL}};
    for (const auto& [at, flags] : points) {
      // The output fields start at -2, so a field left untouched cannot pass for a row or for the
      // -1 that means none.
      LVHITTESTINFO hit{{at.x(), at.y()}, 0, -2, -2};
      EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), row);
      EXPECT_EQ(hit.iItem, row);
      EXPECT_EQ(hit.flags, flags) << at.x();
    }
  }
  const int below = tree->visualItemRect(tree->topLevelItem(3)).bottom() + 20;
  // The item field starts at 7 to show that a miss overwrites it with -1.
  LVHITTESTINFO nowhere{{150, below}, 0, 7, 0};
  EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&nowhere)), -1);
  EXPECT_EQ(nowhere.iItem, -1);
  EXPECT_EQ(nowhere.flags, UINT(LVHT_NOWHERE | LVHT_BELOW));
  // A new state image is shown at once.
  LVITEM change{};
  change.state = INDEXTOSTATEIMAGEMASK(3);
  // The mask limits the change to the state image; wParam 0 names the row.
  change.stateMask = LVIS_STATEIMAGEMASK;
  SendMessage(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&change));
  Pump();
  image = tree->viewport()->grab().toImage();
  EXPECT_GE(find(image, 0, colours[2]).x(), 0);
  // The old colour must be gone, not just joined by the new one.
  EXPECT_EQ(find(image, 0, colours[0]).x(), -1);
  DestroyWindow(list);
  ImageList_Destroy(states);
  ImageList_Destroy(small);
}

// The parent paints each whole row of an owner-drawn list once per paint, into the row's own
// rectangle, which is where LVM_GETITEMRECT and the hit test place it.
TEST_F(CommonControlsTest, AnOwnerDrawnListViewHasItsParentPaintWholeRows) {
  HWND list = Make(WC_LISTVIEW, LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS, 41, 10, 10, 300, 200);
  for (int c = 0; c < 2; ++c) {
    LVCOLUMN column{LVCF_WIDTH | LVCF_TEXT, 0, 100, const_cast<char*>(c ? "Second" : "First"), 0, 0};
    SendMessage(list, LVM_INSERTCOLUMN, c, reinterpret_cast<LPARAM>(&column));
  }
  for (int i = 0; i < 3; ++i) {
    LVITEM item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    item.pszText = const_cast<char*>("row");
    // Row data of 70, 71 and 72, which has to come back in itemData.
    item.lParam = 70 + i;
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  }
  LVITEM selected{};
  // State and mask are the same bit, so the message sets the selection and nothing else.
  selected.state = selected.stateMask = LVIS_SELECTED;
  SendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&selected));
  auto* tree = qobject_cast<QTreeWidget*>(WidgetOfWindow(list));
  ASSERT_NE(tree, nullptr);
  Pump();
  gDrawn.clear();
  const QImage image = tree->viewport()->grab().toImage();
  std::vector<UINT> rows;
  for (const DRAWITEMSTRUCT& d : gDrawn) {
    // Other controls' drawings could be in the same record; just the list view's count.
    if (d.CtlType != ODT_LISTVIEW) continue;
    rows.push_back(d.itemID);
    SCOPED_TRACE(d.itemID);
    EXPECT_EQ(d.CtlID, 41u);
    EXPECT_EQ(d.hwndItem, list);
    EXPECT_EQ(d.itemData, ULONG_PTR{70 + d.itemID});
    EXPECT_EQ(d.itemAction, UINT(ODA_DRAWENTIRE));
    EXPECT_EQ((d.itemState & ODS_SELECTED) != 0, d.itemID == 1);
    // The caller puts the wanted part into left before the call, and the answer then overwrites
    // the whole rectangle.
    RECT bounds{LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, d.itemID, reinterpret_cast<LPARAM>(&bounds)));
    EXPECT_EQ(bounds.top, d.rcItem.top);
    EXPECT_EQ(bounds.bottom, d.rcItem.bottom);
    EXPECT_EQ(bounds.left, d.rcItem.left);
    EXPECT_GE(d.rcItem.right, 200) << "the row spans both columns";
    // The parent's fill lands on the row, in both columns.
    const int y = (d.rcItem.top + d.rcItem.bottom) / 2;
    const QRgb wanted = d.itemID == 1 ? qRgb(200, 0, 0) : qRgb(0, 0, 200);
    // One sample in each 100-pixel column, at x = 50 and 150, proves that the fill was not cut off
    // at the first column.
    EXPECT_EQ(image.pixel(50, y), wanted);
    EXPECT_EQ(image.pixel(150, y), wanted);
    LVHITTESTINFO hit{{150, y}, 0, -2, -2};
    EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), static_cast<LRESULT>(d.itemID));
    EXPECT_EQ(hit.flags, UINT(LVHT_ONITEM)) << "an owner-drawn row is hit as a whole";
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<UINT>{0, 1, 2})) << "one drawing per row";
  // Here left names the part and top the column, so this asks for the second column of row 2: 100
  // to 200.
  RECT cell{LVIR_BOUNDS, 1, 0, 0};
  ASSERT_TRUE(SendMessage(list, LVM_GETSUBITEMRECT, 2, reinterpret_cast<LPARAM>(&cell)));
  EXPECT_EQ(cell.left, 100);
  EXPECT_EQ(cell.right, 200);
  RECT label{LVIR_LABEL, 0, 0, 0};
  ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&label)));
  // The label ends with the first column, unlike the bounds, which span both.
  EXPECT_EQ(label.right, 100);
  RECT missing{LVIR_BOUNDS, 0, 0, 0};
  // Rows run from 0 to 2, so there is no row 3 to measure.
  EXPECT_FALSE(SendMessage(list, LVM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&missing)));
  // Rows asked to be redrawn are painted by the next UpdateWindow, and only they.
  Pump();
  gDrawn.clear();
  // Both ends are included: rows 1 and 2 are marked for painting and row 0 is not.
  EXPECT_TRUE(SendMessage(list, LVM_REDRAWITEMS, 1, 2));
  EXPECT_TRUE(gDrawn.empty()) << "not before the window is updated";
  // Paints the marked area before returning, so the drawings are recorded without a Pump.
  UpdateWindow(list);
  std::vector<UINT> redrawn;
  for (const DRAWITEMSTRUCT& d : gDrawn) redrawn.push_back(d.itemID);
  std::sort(redrawn.begin(), redrawn.end());
  EXPECT_EQ(redrawn, (std::vector<UINT>{1, 2}));
  DestroyWindow(list);
}

// A right click on a row selects it and, unless the parent takes NM_RCLICK, asks the parent for its
// context menu at the click's screen point, the row already selected.
TEST_F(CommonControlsTest, ARightClickOnAListViewAsksItsParentForAContextMenu) {
  HWND list = Make(WC_LISTVIEW, LVS_REPORT | LVS_SHOWSELALWAYS, 42, 10, 10, 300, 200);
  LVCOLUMN column{LVCF_WIDTH | LVCF_TEXT, 0, 100, const_cast<char*>("First"), 0, 0};
  SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 3; ++i) {
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<char*>("row");
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  }
  auto* tree = qobject_cast<QTreeWidget*>(WidgetOfWindow(list));
  ASSERT_NE(tree, nullptr);
  Pump();
  Take();
  // Row 1 and not row 0, so the selection found by the parent must come from this click.
  const QPoint at = tree->visualItemRect(tree->topLevelItem(1)).center();
  QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
  Pump();
  std::vector<Heard> heard;
  for (const Heard& h : Take()) {
    // Keeps the two messages whose order matters and drops other notices that the click brings.
    if (h.message == WM_CONTEXTMENU || (h.message == WM_NOTIFY && h.code == static_cast<int>(NM_RCLICK))) heard.push_back(h);
  }
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_NOTIFY, 42, static_cast<int>(NM_RCLICK)}, {WM_CONTEXTMENU, 42, 0}}));
  // The mouse event counts from the viewport, the menu message from the screen.
  const QPoint screen = tree->viewport()->mapToGlobal(at);
  EXPECT_EQ(gContextAt.x, screen.x());
  EXPECT_EQ(gContextAt.y, screen.y());
  EXPECT_EQ(gContextSelection, 1) << "the clicked row is selected before the menu is asked for";

  // From here on the parent answers NM_RCLICK with non-zero; SetUp sets it back for the next test.
  gTakeRightClick = 1;
  QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(tree->topLevelItem(2)).center());
  Pump();
  for (const Heard& h : Take()) EXPECT_NE(h.message, UINT(WM_CONTEXTMENU)) << "a taken right click opens no menu";
  DestroyWindow(list);
}

}  // namespace
