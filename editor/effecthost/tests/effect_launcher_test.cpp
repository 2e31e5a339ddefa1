// The effect launcher over a real document: the frame's size from the pictures, the rows and the
// scroll range, the buttons' states from the document, a missing picture, the keys, the mouse, the
// tool tips and the look.
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/launcher/effect_launcher_view.h"
#include "editor/effecthost/launcher/launcher_table.h"
#include "editor/effecthost/launcher/qn_effect_frame.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/effecthost/tests/tool_pictures.h"
#include "editor/kit/helpers.h"
#include "testing/test_support.h"
#include "ui/window_functions.h"

namespace vs::effecthosttest {
namespace {

namespace fs = std::filesystem;

// Each test drives a real launcher frame and view that SetUp builds from the program's pictures
// and sizes to the view's own minimum, so row and scroll figures follow from the layout. Until
// Attach is called the launcher has no target. Attach makes a document with one clip, puts a
// CommandView on it and hands that view to the launcher. Clicks and keys then go in through the
// launcher view, and the tests read back its focus, rows and button states, or the command list
// CommandView keeps.
std::string Images() { return vs::testing::ProgramDir() + "/../images/"; }

// A multitrack view of the test's own with a window, which records the commands it is sent.
class CommandView : public vs::doctest::CRecordingTrackView {
 public:
  BOOL IsExclusiveMode() override { return exclusive; }
  // WM_COMMAND ends here: the low word is the command id, and returning TRUE with a zero result
  // marks it handled, so no command really runs. Other messages go straight to CView.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == WM_COMMAND) {
      commands.push_back(static_cast<int>(LOWORD(wParam)));
      *result = 0;
      return TRUE;
    }
    return CView::OnWndMsg(message, wParam, lParam, result);
  }
  // Stands for a tool holding the view; Esc in the launcher sends its cancel command only while
  // this is true.
  bool exclusive = false;
  std::vector<int> commands;
};

class LauncherTest : public EffectHostTest {
 protected:
  void SetUp() override {
    EffectHostTest::SetUp();
    // A failed assertion in SetUp skips the test body but still runs TearDown, which is why
    // TearDown checks each pointer before using it.
    ASSERT_TRUE(skins_.Loaded());
    frame_ = new CQnEffectFrame;
    ASSERT_TRUE(frame_->Create(nullptr));
    view_ = frame_->CreateView(Images());
    ASSERT_NE(view_, nullptr);
    SIZE minimum{}, maximum{};
    view_->GetTrackSizes(&minimum, &maximum);
    // The minimum size leaves exactly five rows in sight; the scroll range, the tip count and the
    // key steps below all rely on that.
    frame_->SetWindowPos(nullptr, 0, 0, minimum.cx, minimum.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    frame_->RecalcLayout();
    frame_->ShowWindow(SW_SHOWNA);
  }
  void TearDown() override {
    if (frame_ && frame_->m_hWnd) frame_->DestroyWindow();
    if (target_ && target_->m_hWnd) target_->DestroyWindow();
    EffectHostTest::TearDown();
  }
  // A document whose one track holds a second of sound, all selected, and a view on it.
  CQnMultiTrackDoc* Attach() {
    doc_ = MakeDocument(44100, 16);
    if (!doc_) return nullptr;
    AddClipTrack(doc_, 2, Sox("sine 440 gain -12", 2, 44100, 1.0));
    Select(doc_, {0}, 0, 20000);
    target_ = new CommandView;
    if (!target_->CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr)) return nullptr;
    doc_->AddView(target_);
    // The launcher learns of its target only here. From now on the button states come from the
    // document behind the view and commands go to the view.
    view_->SetView(target_);
    return doc_;
  }
  // Presses and releases at one point three pixels inside the button, since a release elsewhere
  // sends nothing. The index counts within the current group, and the rectangle is in the view's
  // client coordinates.
  void Click(int index) {
    RECT r{};
    view_->Group(view_->CurrentGroup())[static_cast<size_t>(index)].part->GetRect(&r);
    const LPARAM at = MAKELPARAM(r.left + 3, r.top + 3);
    view_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    view_->SendMessage(WM_LBUTTONUP, 0, at);
  }

  // Built with the fixture, so the skins are there before SetUp creates windows and outlast the
  // windows TearDown destroys.
  LoadedSkins skins_;
  CQnEffectFrame* frame_ = nullptr;
  EffectLauncherView* view_ = nullptr;
  CQnMultiTrackDoc* doc_ = nullptr;
  CommandView* target_ = nullptr;
};

TEST_F(LauncherTest, TheFrameIsFourButtonsWideAndFiveRowsHighWithTheRowsScrolled) {
  const SIZE cell = view_->Group(0).front().part->CellSize();
  ASSERT_GT(cell.cx, 0);
  const RECT b = frame_->GetBorders();
  SIZE minimum{}, maximum{};
  view_->GetTrackSizes(&minimum, &maximum);
  EXPECT_EQ(minimum.cx, 4 * cell.cx + 27 + EffectLauncherView::kScrollBarWidth + b.left + b.right);
  EXPECT_EQ(minimum.cy, 5 * cell.cy + GetSkinImageSize(119).cy + GetSkinImageSize(120).cy + b.top + b.bottom + 16);
  // Equal minimum and maximum widths keep the frame four buttons wide; only the height may differ.
  EXPECT_EQ(maximum.cx, minimum.cx);
  EXPECT_EQ(maximum.cy, -1);
  EXPECT_EQ(view_->Group(0).size(), 31u);
  EXPECT_EQ(view_->Group(1).size(), 5u);

  // 31 buttons make 8 rows: the bar scrolls 0 to 3; the five channel tools need no bar.
  EXPECT_EQ(view_->RowCount(), 8);
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  view_->ScrollBar().GetScrollInfo(&info, SIF_ALL);
  EXPECT_EQ(info.nMin, 0);
  EXPECT_EQ(info.nMax, 3);
  EXPECT_TRUE(view_->ScrollBar().IsWindowEnabled());
  // The buttons of the first five rows are the ones inside the window.
  RECT fifth{}, sixth{}, client{};
  // With four buttons to a row, index 16 opens the fifth row (16 / 4 = 4) and index 20 the sixth.
  view_->Group(0)[16].part->GetRect(&fifth);
  view_->Group(0)[20].part->GetRect(&sixth);
  view_->GetClientRect(&client);
  // Rows are one pixel further apart than the cell is high.
  EXPECT_EQ(fifth.top, EffectLauncherView::kButtonsTop + 4 * (cell.cy + 1));
  // Only visible buttons have tips: 5 rows of 4 make 20, although the group holds 31.
  EXPECT_EQ(view_->TipTexts().size(), 20u);
  view_->SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(view_->FirstRow(), 3);
  // Row 3 is the last possible first row (8 rows less the 5 shown), so another line down must not
  // move it.
  view_->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(view_->FirstRow(), 3);
  view_->SendMessage(WM_VSCROLL, SB_PAGEUP, 0);
  EXPECT_EQ(view_->FirstRow(), 0);
  // Tab goes to the group of five buttons: two rows, which fit without scrolling, hence the
  // disabled bar.
  view_->HandleKey(VK_TAB, false);
  EXPECT_EQ(view_->CurrentGroup(), 1);
  EXPECT_FALSE(view_->ScrollBar().IsWindowEnabled());
  EXPECT_EQ(view_->RowCount(), 2);
}

TEST_F(LauncherTest, ButtonsFollowTheDocumentAndSendTheirCommandToTheView) {
  for (const auto& button : view_->Group(0)) EXPECT_FALSE(button.enabled) << button.command;
  // Without a view a click sends nothing and nothing breaks.
  Click(0);
  ASSERT_NE(Attach(), nullptr);
  for (const auto& button : view_->Group(0)) {
    RECT r{}, client{};
    button.part->GetRect(&r);
    view_->GetClientRect(&client);
    if (r.top < 0) continue;
    EXPECT_EQ(button.enabled, doc_->CanRunEffectCommand(static_cast<UINT>(button.command)) != FALSE) << button.command;
  }
  ASSERT_TRUE(view_->Group(0)[0].enabled);
  Click(0);
  // The braces make a list holding the one command 2000, not a vector of 2000 elements.
  EXPECT_EQ(target_->commands, std::vector<int>{2000});
  // Released away from the button that was pressed: nothing.
  RECT r{};
  view_->Group(0)[1].part->GetRect(&r);
  view_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 3, r.top + 3));
  view_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(r.right + 30, r.top + 3));
  view_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(r.right + 30, r.top + 3));
  EXPECT_EQ(target_->commands, std::vector<int>{2000});
  // The press alone moved the focus, even though no command followed; Enter below therefore sends
  // 2001, the command of button 1.
  EXPECT_EQ(view_->FocusIndex(), 1);
  // Enter sends the focused one.
  view_->HandleKey(VK_RETURN, false);
  EXPECT_EQ(target_->commands, (std::vector<int>{2000, 2001}));

  // While the fade tool runs its button shows pressed and the focus frame is gone.
  {
    // The guard marks command 2012 as running for this block only. RecalcLayout follows its start
    // and its end so that the view takes up the new state each time.
    RunningCommandGuard fade(doc_, 2012);
    view_->RecalcLayout();
    EXPECT_FALSE(view_->Group(0)[10].enabled);
    // The running tool's button is disabled yet drawn in state 3, while its neighbour shows state
    // 2.
    EXPECT_EQ(view_->ButtonState(10), 3);
    EXPECT_EQ(view_->ButtonState(11), 2);
    EXPECT_FALSE(view_->FocusFrameShown());
  }
  view_->RecalcLayout();
  EXPECT_TRUE(view_->FocusFrameShown());

  // Esc cancels the view's exclusive mode, and only then.
  view_->HandleKey(VK_ESCAPE, false);
  // The two commands from before are still the only ones, so Esc sent nothing.
  EXPECT_EQ(target_->commands.size(), 2u);
  target_->exclusive = true;
  view_->HandleKey(VK_ESCAPE, false);
  EXPECT_EQ(target_->commands.back(), 1129);

  view_->SetView(nullptr);
  for (const auto& button : view_->Group(0)) EXPECT_FALSE(button.enabled);
  doc_->RemoveView(target_);
}

TEST_F(LauncherTest, TheKeysMoveTheFocusAndScrollTheRows) {
  // Page keys move four rows, 16 buttons, and keep the column at the ends: 1 goes to 17, then 33
  // would pass the last button, so the focus lands on 29, the same column in the last row. The
  // rows scroll only as far as needed: button 20 lies in row 5, so the first row becomes 1.
  const struct {
    UINT key;
    bool shift;
    int focus, first, group;
  } steps[] = {
      {VK_LEFT, false, 0, 0, 0},    {VK_RIGHT, false, 1, 0, 0},   {VK_DOWN, false, 5, 0, 0},
      {VK_UP, false, 1, 0, 0},      {VK_UP, false, 1, 0, 0},      {VK_NEXT, false, 17, 0, 0},
      {VK_NEXT, false, 29, 3, 0},   {VK_NEXT, false, 29, 3, 0},   {VK_PRIOR, false, 13, 3, 0},
      {VK_PRIOR, false, 1, 0, 0},   {VK_END, false, 30, 3, 0},    {VK_RIGHT, false, 30, 3, 0},
      {VK_HOME, false, 0, 0, 0},    {VK_DOWN, false, 4, 0, 0},    {VK_DOWN, false, 8, 0, 0},
      {VK_DOWN, false, 12, 0, 0},   {VK_DOWN, false, 16, 0, 0},   {VK_DOWN, false, 20, 1, 0},
      {VK_TAB, true, 0, 0, 1},      {VK_TAB, false, 0, 0, 0},     {VK_TAB, false, 0, 0, 1},
      {VK_END, false, 4, 0, 1},     {VK_TAB, false, 0, 0, 0},
  };
  // The steps build on each other: each starts from the focus, row and group the one before left.
  for (const auto& s : steps) {
    view_->HandleKey(s.key, s.shift);
    SCOPED_TRACE(::testing::Message() << "key " << s.key);
    EXPECT_EQ(view_->FocusIndex(), s.focus);
    EXPECT_EQ(view_->FirstRow(), s.first);
    EXPECT_EQ(view_->CurrentGroup(), s.group);
  }
  // Rolled up to its caption the window takes no keys.
  frame_->SetRolledUp(true);
  view_->HandleKey(VK_RIGHT, false);
  EXPECT_EQ(view_->FocusIndex(), 0);
  frame_->SetRolledUp(false);
}

TEST_F(LauncherTest, TipsSpanTheirLinesAndAMissingPictureShowsTheGroupsFirst) {
  const std::vector<std::string> tips = view_->TipTexts();
  // Stops the test before tips[10] could be read past the end.
  ASSERT_GT(tips.size(), 11u);
  EXPECT_EQ(tips[0], "Increase or decrease volume.");
  EXPECT_EQ(tips[10], "Fade in or out.\r\nDrag the handles to shape the fade.");

  // The slash is needed because file names are simply appended to the folder.
  const std::string folder = vs::testing::TestPath("launcher_images") + "/";
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(Images())) {
    // A search from the end limited to position 0 is a prefix test, so only files starting with
    // "el_" are copied.
    if (entry.path().filename().string().rfind("el_", 0) == 0)
      fs::copy_file(entry.path(), folder + entry.path().filename().string(), fs::copy_options::overwrite_existing);
  }
  // Removed after the copy, which would bring them back, and before the second frame loads its
  // pictures.
  fs::remove(folder + "el_d_tone.png");
  fs::remove(folder + "el_c_invert.png");
  CQnEffectFrame* frame = new CQnEffectFrame;
  ASSERT_TRUE(frame->Create(nullptr));
  EffectLauncherView* view = frame->CreateView(folder);
  ASSERT_NE(view, nullptr);
  // Button 6 falls back to another picture while its neighbour keeps its own, so the fallback
  // works button by button and within the group.
  EXPECT_EQ(view->Group(0)[6].picture, folder + "el_d_level");
  EXPECT_EQ(view->Group(0)[7].picture, folder + "el_d_silence");
  EXPECT_EQ(view->Group(1)[3].picture, folder + "el_c_monostereo");
  EXPECT_EQ(view->Group(0)[6].part->CellSize().cx, view->Group(0)[0].part->CellSize().cx);
  // TearDown knows only the fixture's own frame, so this second one is destroyed here.
  frame->DestroyWindow();
}

TEST_F(LauncherTest, TheLauncherLooksLikeItsReferenceImage) {
  ASSERT_NE(Attach(), nullptr);
  // Moves the focus off the first button, so the picture also depends on where the focus frame is
  // drawn.
  view_->HandleKey(VK_RIGHT, false);
  vs::ui::testing::CompareWithReference(ClientShot(frame_->m_hWnd, view_->m_hWnd),
                                        QStringLiteral(VS_EFFECTHOST_TEST_DIR "/effect_launcher.png"),
                                        "effect_launcher_actual.png", 0.01);
  doc_->RemoveView(target_);
}

}  // namespace
}  // namespace vs::effecthosttest
