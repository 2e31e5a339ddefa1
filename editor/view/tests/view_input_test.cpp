// The view's keys, commands and their enabling, and its following of playback, on a three-track
// document in the program, with a Controller that stands in for the transport.
#include <algorithm>

#include <QMenu>

#include "view_window_fixture.h"

#include "editor/document/handle_mode.h"
#include "editor/viewmodel/view_command_rules.h"

namespace {

// The Controller: its state, position and enabling tests as a test sets them.
class FakeController : public tool_test::TestHost<ControllerHost> {
 public:
  LONG GetSoundCtrlState() override { return state; }
  bool IsRecording() override { return recording; }
  bool IsPaused() override { return state == 3; }
  HRESULT GetPlayPosition(int64_t* at) override {
    *at = position;
    return positionResult;
  }
  bool IsTransportBusy() override { return state == 2 || state == 3; }
  bool CanPause() override { return canPause; }
  bool CanPlayStop() override { return true; }
  HRESULT Stop() override {
    ++stops;
    return S_OK;
  }
  HRESULT Play() override {
    ++plays;
    return S_OK;
  }
  void SeekBackward() override { ++seeks; }
  void SeekForward() override { ++seeks; }
  bool IsDisplayTimerRunning() override { return false; }
  void SetDisplayPosition(int64_t at) override { shown = at; }

  LONG state = 1;
  bool recording = false;
  bool canPause = false;
  int64_t position = 0;
  HRESULT positionResult = S_OK;
  int stops = 0, plays = 0, seeks = 0;
  int64_t shown = -1;
};

class FakeHandleMode final : public HandleModeOperations {
 public:
  void EndEnvelopeEdit(bool apply) override { ends.push_back(apply); }
  void ShapeFadeSpans(UINT a, UINT b) override { shapes.push_back({a, b}); }
  bool IsEnvelopePreviewRunning() override { return previewing; }
  void StartEnvelopePreview() override { previewing = true; }
  void StopEnvelopePreview() override { previewing = false; }
  void GetHandleCommands(UINT* a, UINT* b) override {
    *a = commands[0];
    *b = commands[1];
  }
  void SetHandleCommands(UINT a, UINT b) override {
    commands[0] = a;
    commands[1] = b;
  }
  std::vector<bool> ends;
  std::vector<std::pair<UINT, UINT>> shapes;
  bool previewing = false;
  UINT commands[2] = {1132, 1135};
};

class ViewInputTest : public ViewWindowTest {
 protected:
  void SetUp() override {
    // The Controller's hook goes in before start-up, which makes the tool windows.
    GetToolWindowHooks().controller.createHosted = [this](CFrameWnd* f) {
      return controller_.Create(f, 100, 60) ? &controller_ : nullptr;
    };
    ViewWindowTest::SetUp();
    ThreeTracks();
    tool_ = doc_->GetEditTool();
    ::SetFocus(view_->m_hWnd);
    Pump();
  }
  void TearDown() override {
    view_->SetHandleModeOperations(nullptr);
    if (view_->State().editMode != 0) view_->EnableFileDrop(0);
    view_->KillPlayTimer();
    ViewWindowTest::TearDown();
  }
  QWidget* ViewWidget() { return vs::ui::testing::TopLevelWidget(view_->m_hWnd); }
  // A key press and release through Qt, as a user types it, with the modifiers held meanwhile.
  void Press(int key, Qt::KeyboardModifiers held = Qt::NoModifier) {
    ::SetFocus(view_->m_hWnd);
    QWidget* w = ViewWidget();
    if (held & Qt::ShiftModifier) QTest::keyPress(w, Qt::Key_Shift);
    if (held & Qt::ControlModifier) QTest::keyPress(w, Qt::Key_Control);
    // The key's own event carries the modifiers held, as a window system's does.
    QWidget* to = w ? w : QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(to, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, held);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, held);
    QApplication::sendEvent(to, &release);
    Pump();
    if (held & Qt::ControlModifier) QTest::keyRelease(w, Qt::Key_Control);
    if (held & Qt::ShiftModifier) QTest::keyRelease(w, Qt::Key_Shift);
    Pump();
  }
  std::pair<int64_t, int64_t> Selection() {
    int64_t s = 0, e = 0;
    tool_->GetSelection(&s, &e);
    return {s, e};
  }
  int CountMarkers(LONG kind) {
    int n = 0;
    MarkerRecord r{};
    for (LONG i = 0; doc_->Markers().GetAt(i, &r); ++i) n += r.id > 0 && MarkerKind(r) == kind;
    return n;
  }
  struct Probe : CCmdUI {
    bool on = false;
    int check = -1;
    void Enable(BOOL value) override { on = value != FALSE; }
    void SetCheck(int value) override { check = value; }
  };
  Probe Update(UINT id) {
    Probe probe;
    probe.m_nID = id;
    probe.DoUpdate(view_, FALSE);
    return probe;
  }
  FakeController controller_;
  WaveEditTool* tool_ = nullptr;
};

TEST_F(ViewInputTest, ArrowsHomeAndEndMoveTheSelectionsEndWithinTheDocument) {
  const int64_t length = view_->Source().Length();
  ASSERT_EQ(length, 49100);
  // Zoomed in, the end of the document lies outside the view.
  for (int i = 0; i < 3; ++i) view_->OnZoomIn();
  view_->ScrollToPixel(0);
  tool_->SetSelection(length - 10, length - 10, 1);
  Press(Qt::Key_Right);
  int64_t first = 0, last = 0;
  view_->Geometry().GetVisibleRange(&first, &last);
  EXPECT_EQ(Selection().second, std::min(length, last));
  EXPECT_LE(Selection().second, length);
  EXPECT_EQ(Selection().first, Selection().second);  // without Shift the start follows
  // A long auto-repeat over the whole document stops at 0.
  view_->OnFitToWindow();
  view_->SendMessage(WM_KEYDOWN, VK_LEFT, 1000);
  Pump();
  EXPECT_EQ(Selection(), std::make_pair(int64_t{0}, int64_t{0}));
  // Ctrl + Left at 0 goes to the latest data start of the selected tracks.
  Press(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(Selection().second, 5000);
  // Shift keeps the start; Ctrl + Right goes to the next data end.
  Press(Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(Selection(), std::make_pair(int64_t{5000}, int64_t{20000}));
  // The edit cursor mark stands at the end, on its pixel.
  EXPECT_NEAR(static_cast<double>(view_->State().editCursor), 20000.0, std::max(view_->Geometry().GetZoom(), 1.0));
  // Enter swaps the ends, Esc collapses to the end.
  Press(Qt::Key_Return);
  EXPECT_EQ(Selection(), std::make_pair(int64_t{20000}, int64_t{5000}));
  // Esc is also the accelerator of Cancel, which the frame takes first.
  view_->SendMessage(WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(Selection(), std::make_pair(int64_t{5000}, int64_t{5000}));
}

TEST_F(ViewInputTest, InsertTwiceReturnsToTheAnchorRowAndUpDownChangeRows) {
  tool_->SelectChannelRows(3, 3, 0);
  Press(Qt::Key_Insert);
  int first = 0, last = 0;
  tool_->GetRowRange(&first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 8);
  EXPECT_TRUE(tool_->GetAllRows());
  Press(Qt::Key_Insert);
  tool_->GetRowRange(&first, &last);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 3);
  Press(Qt::Key_Up);
  tool_->GetRowRange(&first, &last);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 2);
  // Shift across a track boundary takes whole tracks.
  Press(Qt::Key_Down, Qt::ShiftModifier);
  tool_->GetRowRange(&first, &last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 8);
}

TEST_F(ViewInputTest, MakesACueWithoutARangeAndASectionWithOne) {
  tool_->SetSelection(1000, 1000, 1);
  Press(Qt::Key_M);
  EXPECT_EQ(CountMarkers(kMarkerCue), 1);
  EXPECT_EQ(CountMarkers(kMarkerSection), 0);
  tool_->SetSelection(2000, 3000, 1);
  Press(Qt::Key_M);
  EXPECT_EQ(CountMarkers(kMarkerCue), 1);
  EXPECT_EQ(CountMarkers(kMarkerSection), 1);
}

TEST_F(ViewInputTest, PageKeysLeaveTheSelectionTheRulerMarkAndTheCursorLine) {
  tool_->SetSelection(2000, 3000, 1);
  view_->SetEditCursor(3000);
  view_->Pane().UpdateCursor(TRUE);
  const auto selection = Selection();
  const int64_t mark = view_->State().editCursor;
  const bool line = view_->Pane().CursorLineShown();
  for (int key : {Qt::Key_PageDown, Qt::Key_PageUp}) {
    Press(key);
    EXPECT_EQ(Selection(), selection);
    EXPECT_EQ(view_->State().editCursor, mark);
    EXPECT_EQ(view_->Pane().CursorLineShown(), line);
  }
}

TEST_F(ViewInputTest, BackspaceAndDeleteAreSwallowedWhileTheTransportRuns) {
  tool_->SelectChannelRows(0, -1, 0);
  tool_->SetSelection(1000, 2000, 1);
  controller_.state = 2;
  Press(Qt::Key_Backspace);
  Press(Qt::Key_Delete);
  EXPECT_EQ(view_->Source().Length(), 49100);
  EXPECT_TRUE(UndoSteps().empty());
  controller_.state = 1;
  Press(Qt::Key_Delete);
  EXPECT_EQ(view_->Source().Length(), 49100 - 1000);
}

TEST_F(ViewInputTest, EscapeInTheFadeModeCancelsItEvenWithoutASelection) {
  FakeHandleMode mode;
  view_->SetHandleModeOperations(&mode);
  tool_->SetSelection(100, 100, 1);
  EXPECT_EQ(view_->EnableFileDrop(1), 0);
  Press(Qt::Key_Escape);
  ASSERT_EQ(mode.ends.size(), 1u);
  EXPECT_FALSE(mode.ends[0]);
}

TEST_F(ViewInputTest, TheEnablingOfTheViewsCommands) {
  // A stereo document: no front-rear envelopes.
  doc_->SetViewOption(kOptionPanFrontRear, TRUE);
  Probe rear = Update(1116);
  EXPECT_FALSE(rear.on);
  EXPECT_EQ(rear.check, 0);
  EXPECT_TRUE(Update(1115).on);
  EXPECT_TRUE(Update(kCommandProperties).on);
  EXPECT_TRUE(Update(kCommandGoToSelection).on);
  // While playing: no Properties.
  controller_.state = 2;
  EXPECT_FALSE(Update(kCommandProperties).on);
  // Paused: no Go to Selection.
  controller_.state = 3;
  EXPECT_FALSE(Update(kCommandGoToSelection).on);
  controller_.state = 1;
  // Pause with neither timer nor saved selection follows the Controller's test.
  EXPECT_FALSE(Update(kCommandPause).on);
  controller_.canPause = TRUE;
  EXPECT_TRUE(Update(kCommandPause).on);
  // The handle commands only in a mode, and not while previewing.
  EXPECT_FALSE(Update(kCommandHandleExecute).on);
  FakeHandleMode mode;
  view_->SetHandleModeOperations(&mode);
  view_->EnableFileDrop(1);
  EXPECT_TRUE(Update(kCommandHandleExecute).on);
  Probe fadeIn = Update(kCommandHandleFadeIn);
  EXPECT_TRUE(fadeIn.on);
  EXPECT_EQ(fadeIn.check, 1);
  EXPECT_EQ(Update(kCommandHandleSine).check, 0);
  view_->SendMessage(WM_COMMAND, kCommandHandleSine);
  EXPECT_EQ(Update(kCommandHandleSine).check, 1);
  ASSERT_FALSE(mode.shapes.empty());
  EXPECT_EQ(mode.shapes.back(), std::make_pair(1132u, 1134u));
  view_->SendMessage(WM_COMMAND, kCommandHandlePreview);
  EXPECT_TRUE(mode.previewing);
  EXPECT_FALSE(Update(kCommandHandleCancel).on);
  EXPECT_TRUE(Update(kCommandHandlePreview).on);
  EXPECT_FALSE(Update(kCommandProperties).on);
}

TEST_F(ViewInputTest, TheContextMenuIsTheRangeMenuOnlyWithARange) {
  // The menu's id and the first item of the menu that showed.
  auto open = [&] {
    const std::string first = FirstMenuItem(view_->m_hWnd, MAKELPARAM(-1, -1));
    return std::make_pair(view_->LastContextMenu(), first);
  };
  tool_->SetSelection(100, 100, 1);
  EXPECT_EQ(open(), std::make_pair(409u, std::string("Zoom In")));
  tool_->SetSelection(100, 900, 1);
  EXPECT_EQ(open(), std::make_pair(413u, std::string("Delete")));
}

TEST_F(ViewInputTest, EachEditModeShowsItsMenuAndLeavingItTheDocumentMenu) {
  FakeHandleMode mode;
  view_->SetHandleModeOperations(&mode);
  // The first item of each popup of the main frame's menu bar.
  auto firsts = [] {
    std::vector<UINT> out;
    HMENU bar = ::GetMenu(AfxGetMainWnd()->m_hWnd);
    for (int i = 0; bar && i < ::GetMenuItemCount(bar); ++i) {
      if (HMENU popup = ::GetSubMenu(bar, i)) out.push_back(::GetMenuItemID(popup, 0));
    }
    return out;
  };
  auto has = [](const std::vector<UINT>& ids, UINT id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  view_->EnableFileDrop(1);
  view_->UpdateMenuForBusyState();
  EXPECT_TRUE(has(firsts(), 1132)) << "the fade menu";
  view_->EnableFileDrop(2);
  view_->UpdateMenuForBusyState();
  EXPECT_TRUE(has(firsts(), 1130)) << "the envelope menu";
  EXPECT_FALSE(has(firsts(), 1132));
  view_->EnableFileDrop(0);
  view_->UpdateMenuForBusyState();
  const std::vector<UINT> normal = firsts();
  EXPECT_FALSE(has(normal, 1130) || has(normal, 1132));
  EXPECT_TRUE(has(normal, 1054)) << "the document menu's Control popup";
}

TEST_F(ViewInputTest, AStopWithoutASelectionOrPositionPutsTheCursorAtZero) {
  tool_->SetSelection(7000, 7000, 1);
  view_->StartPlayDisplay();
  EXPECT_TRUE(view_->IsPlayTimerRunning());
  view_->KillPlayTimer();
  view_->SetPlayCursor(-1);
  EXPECT_EQ(view_->State().editCursor, 0);
  EXPECT_EQ(view_->State().playPosition, -1);
  EXPECT_TRUE(view_->State().playbackEnded);
  EXPECT_EQ(Selection(), std::make_pair(int64_t{0}, int64_t{0}));
  // With a position, the cursor goes there and an empty selection follows; a range stays.
  view_->SetPlayCursor(9000);
  EXPECT_NEAR(static_cast<double>(view_->State().editCursor), 9000.0, std::max(view_->Geometry().GetZoom(), 1.0));
  EXPECT_EQ(Selection(), std::make_pair(int64_t{9000}, int64_t{9000}));
  tool_->SetSelection(2000, 3000, 1);
  view_->SetPlayCursor(-1);
  EXPECT_NEAR(static_cast<double>(view_->State().editCursor), 2000.0, std::max(view_->Geometry().GetZoom(), 1.0));
  EXPECT_EQ(Selection(), std::make_pair(int64_t{2000}, int64_t{3000}));
}

TEST_F(ViewInputTest, PausedTheRulerMarkFollowsOnlyAMovedPosition) {
  controller_.state = 3;
  controller_.position = 12000;
  view_->State().playPosition = 12000;
  view_->SetEditCursor(12000);
  const int64_t mark = view_->State().editCursor;
  view_->OnControllerStateChanged(0);
  EXPECT_EQ(view_->State().editCursor, mark);
  EXPECT_EQ(view_->State().playPosition, 12000);
  controller_.position = 30000;
  view_->OnControllerStateChanged(0);
  EXPECT_EQ(view_->State().playPosition, 30000);
  EXPECT_NEAR(static_cast<double>(view_->State().editCursor), 30000.0, std::max(view_->Geometry().GetZoom(), 1.0));
  // Positions outside the document are clamped; a failing state query ends the display.
  controller_.position = 1 << 30;
  view_->OnControllerStateChanged(0);
  EXPECT_EQ(view_->State().playPosition, 49100);
  controller_.state = -1;
  view_->StartPlayDisplay();
  view_->OnControllerStateChanged(0);
  EXPECT_EQ(view_->State().playPosition, -1);
  EXPECT_FALSE(view_->IsPlayTimerRunning());
}

TEST_F(ViewInputTest, AStopFromAControllerOfAnotherViewClearsBitOneAndStillFollows) {
  view_->StartPlayDisplay();
  controller_.state = 1;
  controller_.position = 4000;
  controller_.view = nullptr;  // attached elsewhere
  view_->TransportWord() |= 2;
  view_->OnControllerStateChanged(0);
  EXPECT_EQ(view_->TransportWord() & 2, 0u);
  EXPECT_EQ(view_->State().playPosition, 4000);
  // The same state from a Controller attached to this view changes nothing.
  controller_.view = view_;
  controller_.position = 8000;
  view_->TransportWord() |= 2;
  view_->OnControllerStateChanged(0);
  EXPECT_EQ(view_->TransportWord() & 2, 2u);
  EXPECT_EQ(view_->State().playPosition, 4000);
  // Playing, it follows and feeds the counter of the Controller attached to it.
  controller_.state = 2;
  view_->OnControllerStateChanged(0);
  EXPECT_EQ(view_->State().playPosition, 8000);
  EXPECT_EQ(controller_.shown, 8000);
}

// Zoomed out, a pixel column spans many samples (seconds on an hour-long document): the clock
// still moves at every tick of the play timer, not only when the cursor reaches a new column.
TEST_F(ViewInputTest, PlayingTheClockFollowsEveryTickWithinOnePixelColumn) {
  view_->StartPlayDisplay();
  controller_.state = 2;
  controller_.view = view_;
  const ViewGeometry g = view_->Geometry();
  ASSERT_GT(g.GetZoom(), 4.0);
  auto column = [&](int64_t p) { return static_cast<int64_t>(g.SampleToPixel(p)); };
  int64_t at = 8000;
  while (column(at) != column(at + 3)) ++at;
  for (const int64_t p : {at, at + 1, at + 3}) {
    controller_.position = p;
    view_->OnControllerStateChanged(0);
    EXPECT_EQ(view_->State().playPosition, p);
    EXPECT_EQ(controller_.shown, p);
  }
}

// Stopped, the Controller's clock shows where the user put the cursor; paused, it keeps the
// transport's position.
TEST_F(ViewInputTest, StoppedTheClockFollowsAMovedCursor) {
  controller_.state = 1;
  controller_.view = view_;
  view_->State().playPosition = -1;
  view_->SetEditCursor(22050);
  EXPECT_NEAR(static_cast<double>(controller_.shown), 22050.0, std::max(view_->Geometry().GetZoom(), 1.0));
  controller_.shown = -1;
  controller_.state = 3;
  view_->SetEditCursor(30000);
  EXPECT_EQ(controller_.shown, -1);
  // The clock of a Controller attached to another view stays.
  controller_.state = 1;
  controller_.view = nullptr;
  view_->SetEditCursor(12000);
  EXPECT_EQ(controller_.shown, -1);
}

TEST_F(ViewInputTest, TheStopMessageStopsAndReportsANegativeCode) {
  BoxRecorder boxes;
  EXPECT_EQ(view_->SendMessage(kMessageStopPlay, 0, 0), 1);
  EXPECT_EQ(controller_.stops, 1);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(view_->SendMessage(kMessageStopPlay, static_cast<WPARAM>(static_cast<LONG>(E_FAIL)), 0), 1);
  EXPECT_EQ(controller_.stops, 2);
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(ViewInputTest, PlayStopAndTheSeekKeysGoToTheController) {
  controller_.state = 1;
  view_->SendMessage(WM_COMMAND, kCommandPlayStop);
  EXPECT_EQ(controller_.plays, 1);
  controller_.state = 2;
  view_->SendMessage(WM_COMMAND, kCommandPlayStop);
  EXPECT_EQ(controller_.stops, 1);
  controller_.state = 1;
  Press(Qt::Key_B);
  Press(Qt::Key_F);
  EXPECT_EQ(controller_.seeks, 2);
  // Queued repeats of F go with its release.
  view_->PostMessage(WM_KEYDOWN, 'F', 0x40000001);
  view_->PostMessage(WM_KEYDOWN, 'F', 0x40000001);
  view_->PostMessage(WM_KEYUP, 'F', 0xC0000001);
  view_->SendMessage(WM_KEYUP, 'F', 0xC0000001);
  MSG msg{};
  EXPECT_FALSE(::PeekMessage(&msg, view_->m_hWnd, WM_KEYDOWN, WM_KEYUP, PM_NOREMOVE));
}

}  // namespace
