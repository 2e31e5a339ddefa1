// Presses and drags of the selection tool from scripted input: rows by channel zone, ruler presses,
// Shift, the resize of an end, whole-track rows across tracks, the resize of the active section,
// and dragging selected audio within a document, into another one and into a new one.
#include "view_window_fixture.h"

#include "editor/document/marker_commands.h"
#include "editor/view/marker_interaction.h"
#include "editor/viewmodel/selection_press.h"
#include "editor/view/wave_edit_press.h"

namespace {

using Steps = std::function<void(vs::ui::testing::ScriptedInput&)>;

// Every gesture here is scripted first and then started by a button message, and the outcome is
// read back through Rows() and Range(). The document has nine rows: row 0 is the mono track (track
// 0), rows 1 and 2 the stereo track (track 1), and rows 3 to 8 the 5.1 track (track 2). Row
// numbers and track numbers are therefore not interchangeable in the calls below.
class SelectionPressTest : public ViewWindowTest {
 protected:
  void SetUp() override {
    ViewWindowTest::SetUp();
    ThreeTracks();
    tool_ = doc_->GetEditTool();
  }
  // A point of row `row` at sample p, `fraction` down the row, off the envelopes' lines (the
  // volume line crosses the mono row at 0.3, the stereo's first at 0.7 and the 5.1's third at
  // 0.1; the pan line the mono row's middle and the stereo's second at 0.1).
  POINT At(int64_t p, int row, double fraction = 0.12) {
    const ViewGeometry g = view_->Geometry();
    const ViewRect r = g.GetChannelRect(row, -1);
    // The fraction is cut to whole pixels: 0.12 of a 100-pixel row gives 12 pixels below its top.
    const POINT at{g.PixelX(p), r.top + static_cast<int>(fraction * r.Height())};
    // This check doesn't stop the test, but it names the row and fraction when the point lies on
    // something other than the plain row, where a press would start a different gesture.
    EXPECT_EQ(view_->Pane().HitTest(at.x, at.y), kHitRow) << "row " << row << " at " << fraction;
    return at;
  }
  // Presses the track pane at `at` and runs `steps` until the release.
  void Press(POINT at, const Steps& steps, UINT flags = 0) {
    vs::ui::testing::ScriptedInput input(PaneHwnd());
    // The steps have to be queued before the button message, because the press consumes them while
    // it tracks the pointer. A callback given to Do() thus sees the state in the middle of the
    // drag.
    steps(input);
    ::SendMessage(PaneHwnd(), WM_LBUTTONDOWN, MK_LBUTTON | flags, MAKELPARAM(at.x, at.y));
    Pump();
    EXPECT_TRUE(input.Done());
  }
  // Releasing at the pressed point leaves no movement, so this tests what a press alone does.
  void Click(POINT at, UINT flags = 0) {
    Press(at, [&](auto& input) { input.Release(at.x, at.y); }, flags);
  }
  // The height is fixed at 5 pixels into the ruler, and the scripted moves of the callers keep to
  // it, so only x matters.
  void PressRuler(int x, const Steps& steps) {
    vs::ui::testing::ScriptedInput input(view_->Ruler().m_hWnd);
    steps(input);
    ::SendMessage(view_->Ruler().m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 5));
    Pump();
    EXPECT_TRUE(input.Done());
  }
  // Gives the anchor row and the current row as the tool holds them, so a comparison also checks
  // which row the selection grew from.
  RowSpan Rows() {
    RowSpan rows;
    tool_->GetRows(&rows.anchor, &rows.current);
    return rows;
  }
  // Reads the ordered pair, so first is the earlier end whichever way the pointer was dragged.
  std::pair<int64_t, int64_t> Range() {
    int64_t s = 0, e = 0;
    tool_->GetOrderedSelection(&s, &e);
    return {s, e};
  }
  // Pumps at the end so that what the new selection posts is handled before a test computes points
  // or presses.
  void Select(int first, int last, int64_t start, int64_t end) {
    tool_->SelectChannelRows(first, last, 0);
    tool_->SetSelection(start, end, 1);
    Pump();
  }
  // Samples per pixel, at least one: the tolerance of a position made by the pointer.
  double Pixel() { return std::max(view_->Geometry().GetZoom(), 1.0) * 2; }
  // Side 1 asks for the end of the track's data and side -1 for its start; the difference of the
  // two is the length of the data.
  int64_t DataEnd(CQnMultiTrackDoc* document, int track) { return document->GetTrackExtent(track, 1); }
  // Channels come interleaved: 6000 frames are 6000 values from the mono track but 12000 from the
  // stereo one.
  std::vector<int16_t> Frames(int track, int64_t start, int64_t frames) {
    ComPtr<ITrack> t;
    doc_->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), t.ReleaseAndGetAddressOf());
    return vs::editortest::ReadTrackFrames(t.Get(), start, frames);
  }

  WaveEditTool* tool_ = nullptr;
};

TEST_F(SelectionPressTest, APressPicksRowsByTheChannelsQuarter) {
  // Stereo and 5.1 work the opposite way. In the stereo track only the outermost quarters, such as
  // 0.1 on row 1 or 0.9 on row 2, pick a single channel. In the 5.1 track an outer quarter takes
  // all of rows 3 to 8 and a middle one, such as 0.3, takes just its own row.
  const struct {
    const char* name;
    int row;
    double fraction;
    RowSpan rows;
  } cases[] = {
      {"mono: its row", 0, 0.8, {0, 0}},
      {"stereo, top quarter of the first channel: that channel", 1, 0.1, {1, 1}},
      {"stereo, middle: both", 1, 0.4, {1, 2}},
      {"stereo, second channel's upper middle: both", 2, 0.3, {1, 2}},
      {"stereo, bottom quarter of the second channel: that one", 2, 0.9, {2, 2}},
      {"5.1, top quarter of a channel: the track", 4, 0.1, {3, 8}},
      {"5.1, bottom quarter: the track", 7, 0.9, {3, 8}},
      {"5.1, a middle quarter: the channel", 6, 0.3, {6, 6}},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty range on the mono row, so no press falls inside the range an
    // earlier case left.
    Select(0, 0, 0, 0);
    const POINT at = At(15000, c.row, c.fraction);
    Click(at);
    EXPECT_EQ(Rows(), c.rows) << c.name;
    const auto [s, e] = Range();
    // A click without a drag must leave an empty range at the pointer.
    EXPECT_EQ(s, e) << c.name;
    EXPECT_NEAR(static_cast<double>(s), 15000.0, Pixel()) << c.name;
  }
  EXPECT_TRUE(UndoSteps().empty());
}

TEST_F(SelectionPressTest, ARulerDragSelectsEveryRowAndItsResizeKeepsTheRows) {
  const ViewGeometry g = view_->Geometry();
  // Inside the range too, the ruler takes every row.
  Select(1, 1, 10000, 30000);
  // The press starts at 20000, inside 10000 to 30000, with only row 1 selected. It must begin a
  // new range there and not extend the old one.
  PressRuler(g.PixelX(20000), [&](auto& input) {
    input.Move(g.PixelX(20000) + 10, 5).Move(g.PixelX(35000), 5).Release(g.PixelX(35000), 5);
  });
  EXPECT_EQ(Rows(), (RowSpan{0, 8}));
  EXPECT_TRUE(tool_->AreAllRowsSelected());
  EXPECT_NEAR(static_cast<double>(Range().first), 20000.0, Pixel());
  EXPECT_NEAR(static_cast<double>(Range().second), 35000.0, Pixel());
  // On the range's end the ruler shows the resize cursor: the end moves, the rows stay.
  Select(1, 2, 10000, 30000);
  const int end = g.PixelX(30000);
  // This secures the premise: a press that missed the end would be the ordinary ruler drag above
  // and would select all nine rows.
  ASSERT_EQ(view_->Ruler().HitTest(end, 5), kRulerHitSelectionEnd);
  PressRuler(end, [&](auto& input) { input.Move(end + 10, 5).Move(g.PixelX(40000), 5).Release(g.PixelX(40000), 5); });
  EXPECT_EQ(Rows(), (RowSpan{1, 2}));
  // The untouched end is compared exactly, while the dragged one gets a tolerance because it comes
  // from a pixel.
  EXPECT_EQ(Range().first, 10000);
  EXPECT_NEAR(static_cast<double>(Range().second), 40000.0, Pixel());
}

TEST_F(SelectionPressTest, ShiftInsideTheRangeMovesTheNearerEnd) {
  Select(1, 2, 10000, 20000);
  // 13000 is 3000 from the start and 7000 from the end, so the start is the one to move.
  Click(At(13000, 1, 0.4), MK_SHIFT);
  const auto [s, e] = Range();
  EXPECT_NEAR(static_cast<double>(s), 13000.0, Pixel());
  EXPECT_EQ(e, 20000) << "the far end stays";
  // After the range the start stays; a row of another track takes whole tracks.
  Click(At(25000, 5, 0.3), MK_SHIFT);
  // Row 5 belongs to the 5.1 track, so the rows run from the stereo track's first, 1, to the 5.1's
  // last, 8.
  EXPECT_EQ(Rows(), (RowSpan{1, 8}));
  // The second press builds on the first: it must keep exactly the start that the first one set,
  // near 13000, not the original 10000.
  EXPECT_EQ(Range().first, s);
  EXPECT_NEAR(static_cast<double>(Range().second), 25000.0, Pixel());
}

TEST_F(SelectionPressTest, WithoutMouseEditAPressInsideTheSelectionChangesNothing) {
  Select(1, 2, 10000, 20000);
  // The setting is stored outside the fixture, so it is put back to 1 right after the press and
  // before the checks.
  WriteSettingInt(kSettingsSection, "EnableMouseEdit", 0);
  const POINT at = At(15000, 1, 0.4);
  // With mouse editing on, the same movement from inside the selection would drag the audio.
  Press(at, [&](auto& input) { input.Move(at.x + 40, at.y).Move(at.x + 80, at.y).Release(at.x + 80, at.y); });
  WriteSettingInt(kSettingsSection, "EnableMouseEdit", 1);
  EXPECT_EQ(Range(), std::make_pair(int64_t{10000}, int64_t{20000}));
  EXPECT_EQ(Rows(), (RowSpan{1, 2}));
  // The press must also not leave the tool suspended once it is over.
  EXPECT_FALSE(tool_->IsSuspended());
  EXPECT_TRUE(UndoSteps().empty());
}

TEST_F(SelectionPressTest, DraggingOverASecondTrackTakesWholeTracksAndBack) {
  Select(0, 0, 1000, 1000);
  const POINT from = At(2000, 0), over = At(9000, 5, 0.3), back = At(12000, 0);
  RowSpan during{};
  Press(from, [&](auto& input) {
    // The empty step lets the press take in the last move before the next step reads the rows.
    input.Move(from.x + 10, from.y).Move(over.x, over.y).Move(over.x + 1, over.y).Do([] {}).Do([&] { during = Rows(); });
    input.Move(back.x, back.y).Move(back.x + 1, back.y).Release(back.x + 1, back.y);
  });
  // The span runs from the anchor row 0 to the 5.1's last row, so it also takes in the stereo rows
  // 1 and 2 between them.
  EXPECT_EQ(during, (RowSpan{0, 8})) << "over the 5.1 track every row of both tracks";
  // The rows are worked out anew from the anchor as the pointer moves, so returning to row 0
  // shrinks them to the mono row again.
  EXPECT_EQ(Rows(), (RowSpan{0, 0}));
  EXPECT_NEAR(static_cast<double>(Range().first), 2000.0, Pixel());
  EXPECT_NEAR(static_cast<double>(Range().second), 12000.0, Pixel());
  // The engine has the final rows: only the mono track is selected.
  EXPECT_TRUE(tool_->IsTrackSelected(0));
  EXPECT_FALSE(tool_->IsTrackSelected(2));
}

TEST_F(SelectionPressTest, APointerPastTheRightEdgeScrollsAndTheRangeFollows) {
  view_->State().rawZoom = 64;  // a sample a pixel: most of the document lies right of the pane
  view_->UpdateHorzScrollBar();
  view_->RefreshAll();
  Pump();
  ASSERT_EQ(view_->GetScrollOrigin(), 0);
  int64_t first = 0, last = 0;
  // The last visible sample is noted before the drag; an end beyond it can only come from
  // scrolling.
  view_->Geometry().GetVisibleRange(&first, &last);
  const POINT from = At(300, 0, 0.8);
  const int right = view_->Geometry().GetTrackRowsRect(-1).right;
  Press(from, [&](auto& input) {
    input.Move(from.x + 10, from.y).Move(right + 2000, from.y);
    // The pointer rests outside the pane during these steps, which leaves the drag time to scroll
    // without further moves.
    for (int i = 0; i < 6; ++i) input.Do([] {});
    input.Release(right + 2000, from.y);
  });
  EXPECT_GT(view_->GetScrollOrigin(), 0);
  EXPECT_NEAR(static_cast<double>(Range().first), 300.0, 2.0) << "the start never moves";
  EXPECT_GT(Range().second, last) << "the range follows the scroll";
}

TEST_F(SelectionPressTest, APointerBelowThePaneScrollsDownAndTheRowsFollow) {
  view_->SetAmplitudeZoomValue(4);  // rows of over a hundred pixels: the 5.1 track lies below the pane
  view_->RecalcLayout();
  view_->UpdateVertScrollBar();
  view_->RefreshAll();
  Pump();
  ASSERT_EQ(view_->Geometry().FirstVisibleRow(), 0);
  RECT client{};
  ::GetClientRect(PaneHwnd(), &client);
  // Even the last row must begin below the pane, otherwise the drag could reach it without
  // scrolling.
  ASSERT_GT(view_->Geometry().GetChannelRect(8, -1).top, client.bottom);
  const POINT from = At(2000, 0, 0.8);
  Press(from, [&](auto& input) {
    input.Move(from.x + 10, from.y).Move(from.x + 40, client.bottom + 2000);
    for (int i = 0; i < 6; ++i) input.Do([] {});
    input.Release(from.x + 40, client.bottom + 2000);
  });
  EXPECT_GT(view_->Geometry().FirstVisibleRow(), 0);
  int first = 0, last = 0;
  tool_->GetRowRange(&first, &last);
  EXPECT_EQ(first, 0);
  // Only growth is required, since the number of rows reached depends on how far the pane
  // scrolled.
  EXPECT_GT(last, 0) << "the rows reach down with the scroll";
}

TEST_F(SelectionPressTest, AltHeldWhileThePointerRestsSnapsTheEndToTheRulersTicks) {
  const POINT from = At(2000, 0, 0.8), mid = At(9000, 0, 0.8), to = At(17777, 0, 0.8);
  Press(from, [&](auto& input) {
    // Alt goes down before the first move, so the whole drag runs with it held.
    input.Hold(Qt::AltModifier).Move(from.x + 10, from.y).Move(mid.x, mid.y);
    for (int i = 0; i < 4; ++i) input.Do([] {});
    input.Move(to.x, to.y).Move(to.x + 1, to.y).Release(to.x + 1, to.y);
  });
  const int64_t end = Range().second;
  // A position lies on a tick exactly when snapping leaves it unchanged.
  EXPECT_EQ(view_->Ruler().SnapToTick(end), end);
  // Guards the check above, which would mean nothing if the ticks were so dense that every
  // position snapped to itself.
  EXPECT_NE(view_->Ruler().SnapToTick(end + 1000), end + 1000) << "the ticks lie further apart than that";
  EXPECT_LE(static_cast<double>(end), 17777.0 + Pixel()) << "the tick at or before the pointer";
}

TEST_F(SelectionPressTest, ResizingTheActiveSectionIsOneCueStep) {
  MarkerRecord section{};
  section.type = kMarkerSection;
  ComPtr<ITrack> track;
  doc_->GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf());
  // The marker refers to its track by the track's own id, not by its index, so the id is read from
  // track 0.
  track->GetTrackId(&section.track);
  section.start = 10000;
  section.end = 20000;
  SetMarkerName(section, "verse");
  doc_->Markers().Add(&section);
  // The selection must match the section and the section must be the active one, so that the end
  // under the pointer belongs to both.
  MarkerInteraction(view_).SelectMarkerRange(section.id, false);
  doc_->Markers().activeMarkerId = section.id;
  ASSERT_EQ(view_->GetHotMarker(), section.id);
  const ViewGeometry g = view_->Geometry();
  const ViewRect row = g.GetChannelRect(0, 0);
  // Seven tenths down the row in whole numbers: a 50-pixel row gives 35.
  const POINT at{g.PixelX(20000), row.top + row.Height() * 7 / 10};
  ASSERT_EQ(view_->Pane().HitTest(at.x, at.y), kHitSelectionEnd);
  const int to = g.PixelX(26000);
  // The script is made by hand here because the gesture starts with a direct call to the view's
  // marker handler, not with the button message that Press() sends.
  vs::ui::testing::ScriptedInput input(PaneHwnd());
  input.Move(at.x + 10, at.y).Move(to, at.y).Release(to, at.y);
  view_->OnMarkerTrackClick(&view_->Pane(), section.id, at.x, at.y, 0);
  Pump();
  MarkerRecord now{};
  ASSERT_GT(doc_->Markers().GetById(section.id, &now), 0);
  EXPECT_EQ(now.start, 10000);
  EXPECT_NEAR(static_cast<double>(now.end), 26000.0, Pixel());
  EXPECT_EQ(UndoSteps(), (std::vector<std::string>{"Cue"}));
  doc_->GetHistory()->Undo();
  doc_->Markers().GetById(section.id, &now);
  // Undo restores the stored end, so it is exactly 20000 with no pixel tolerance.
  EXPECT_EQ(now.end, 20000);
}

// These drags start inside an existing selection, which makes them move audio where the base
// class's presses select. A finished drop is recognised by one "Generate" step in the target's
// history and by the growth of the target track's data.
class WaveDragTest : public SelectionPressTest {
 protected:
  // The stereo track's 10000..20000, dragged by its first row from 15000.
  void SelectStereo() { Select(1, 2, 10000, 20000); }
  POINT Grip() { return At(15000, 1, 0.4); }
  // The tests take the last entry as the document made most recently. An entry is null if a
  // document is of another class, hence the check in TearDown().
  std::vector<CQnMultiTrackDoc*> Documents() {
    std::vector<CQnMultiTrackDoc*> out;
    for (CDocument* d : app_->m_pDocManager->Templates().front()->Documents()) {
      out.push_back(dynamic_cast<CQnMultiTrackDoc*>(d));
    }
    return out;
  }
  // A second document beside the first (each 390 pixels wide), the first active and fitted; its
  // view, and a point over its first track's rows in the first pane's coordinates.
  CQnMultiTrackView* OpenSecondBeside(POINT* over) {
    // The tool windows stand beside the first document window, over where the second goes.
    for (int i = 0; i < kToolWindowCount; ++i) {
      // A tool window may have no frame, or a frame without a window, so both are tested before
      // hiding it.
      if (CFrameWnd* tool = app_->MainFrame()->ToolFrame(static_cast<ToolWindow>(i)); tool && tool->m_hWnd)
        tool->ShowWindow(SW_HIDE);
    }
    child_->MoveWindow(0, 0, 390, 500);
    app_->NewDocument();
    Pump();
    auto* second = dynamic_cast<CQnMultiTrackView*>(Documents().back()->GetMultiTrackView());
    // The newest document must have a view of its own; callers assert on the null before using
    // `over`.
    if (!second || second == view_) return nullptr;
    ::MoveWindow(::GetParent(second->m_hWnd), 400, 0, 390, 500, TRUE);
    ::SendMessage(app_->MainFrame()->m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child_->m_hWnd), 0);
    Pump();
    // The first window has a new width, so its zoom is fitted again. Points from At() or Grip()
    // must be taken after this call.
    view_->OnFitToWindow();
    Pump();
    *over = POINT{120, second->Geometry().GetChannelRect(0, 0).top + 4};
    ::MapWindowPoints(second->Pane().m_hWnd, PaneHwnd(), over, 1);
    // `over` is now in the first pane's coordinates, because the script plays its moves relative
    // to the pane where the drag began.
    return second;
  }
  // Dropped audio leaves extra documents modified, and closing a modified document would ask
  // whether to save it. The mark is cleared before the base class tears the program down; the
  // tests on the pointers cover a start-up that failed.
  void TearDown() override {
    if (app_ && app_->m_pDocManager) {
      for (CQnMultiTrackDoc* d : Documents()) {
        if (d && d != doc_) {
          d->GetHistory()->SetKeepModified(0);
          d->m_bModified = FALSE;
        }
      }
    }
    SelectionPressTest::TearDown();
  }
};

TEST_F(WaveDragTest, AClickInsideTheSelectionCollapsesItAndADragCopiesTheAudioAsOneStep) {
  SelectStereo();
  const POINT grip = Grip();
  Click(grip);
  // The same height on row 1 took both stereo rows in the quarter test. A click inside the
  // selection keeps only the pressed row.
  EXPECT_EQ(Rows(), (RowSpan{1, 1}));
  EXPECT_NEAR(static_cast<double>(Range().first), 15000.0, Pixel());
  EXPECT_EQ(Range().first, Range().second);
  EXPECT_TRUE(UndoSteps().empty());

  SelectStereo();
  const int64_t before = DataEnd(doc_, 1);
  const POINT to = At(30000, 1, 0.4);
  COLORREF mark = CLR_INVALID;
  int32_t markX = -1;
  Press(grip, [&](auto& input) {
    input.Move(grip.x + 10, grip.y).Move(to.x, to.y).Move(to.x + 1, to.y).Do([] {}).Do([&] {
      // The drop mark stands over the stereo track's rows at the drop point.
      const ViewGeometry g = view_->Geometry();
      // The mark's place is computed during the drag, while the shared drop position still holds
      // the target, and the pixel is read while the mark is on screen.
      markX = g.GetTrackRowsRect(-1).left + static_cast<int32_t>(g.SampleToPixel(SharedWaveDrag().dropPosition)) + 1;
      HDC dc = ::GetDC(PaneHwnd());
      mark = ::GetPixel(dc, markX, g.GetChannelRect(1, 1).top + 3);
      ::ReleaseDC(PaneHwnd(), dc);
    });
    input.Release(to.x + 1, to.y);
  });
  EXPECT_NEAR(markX, to.x + 1, 2);
  EXPECT_EQ(mark, GetSkinColor(47));
  EXPECT_EQ(UndoSteps(), (std::vector<std::string>{"Generate"}));
  // The drop point lies inside the track's data, so an overwrite would leave the end where it was.
  // Growth by the full 10000 shows that the later audio was pushed back.
  EXPECT_EQ(DataEnd(doc_, 1), before + 10000) << "the copy goes in at the drop point";
  EXPECT_EQ(doc_->GetTrackCount(), 3);
  EXPECT_TRUE(doc_->IsModified());
  doc_->GetHistory()->Undo();
  EXPECT_EQ(DataEnd(doc_, 1), before);
}

TEST_F(WaveDragTest, ADropOnAStereoTracksSecondRowFillsOnlyThatChannel) {
  Select(0, 0, 2000, 8000);
  const int64_t before = DataEnd(doc_, 1);
  const std::vector<int16_t> mono = Frames(0, 2000, 6000);
  ASSERT_EQ(mono.size(), 6000u);
  const POINT grip = At(5000, 0, 0.8), to = At(20000, 2, 0.3);
  Press(grip, [&](auto& input) { input.Move(grip.x + 10, grip.y).Move(to.x, to.y).Move(to.x + 1, to.y).Release(to.x + 1, to.y); });
  EXPECT_EQ(UndoSteps(), (std::vector<std::string>{"Generate"}));
  EXPECT_EQ(doc_->GetTrackCount(), 3);
  // The track grows by all 6000 frames although only one of its channels receives audio.
  EXPECT_EQ(DataEnd(doc_, 1), before + 6000);
  // The exact drop sample is taken from the cursor, since the pointer's pixel fixes it only to
  // within the tolerance.
  const int64_t at = Range().first;
  EXPECT_NEAR(static_cast<double>(at), 20000.0, Pixel()) << "the cursor stands at the drop";
  const std::vector<int16_t> dropped = Frames(1, at, 6000);
  ASSERT_EQ(dropped.size(), 12000u);
  std::vector<int16_t> routed(2 * mono.size(), 0);
  // In interleaved stereo, frame i has its first channel at 2i and its second at 2i + 1, so
  // mono[0] belongs at index 1 and index 0 stays zero.
  for (size_t i = 0; i < mono.size(); ++i) routed[2 * i + 1] = mono[i];
  EXPECT_TRUE(dropped == routed) << "the second channel holds the mono audio and the first stays silent";
  // The values the pencil is placed on, the same way.
  const ViewGeometry g = view_->Geometry();
  // Steps of 997 sample seven frames, from 0 to 5982, across the 6000.
  for (size_t i = 0; i < mono.size(); i += 997) {
    LONG first = -1, second = -1;
    ASSERT_TRUE(g.Source().SampleValue(1, 0, at + static_cast<int64_t>(i), &first));
    ASSERT_TRUE(g.Source().SampleValue(1, 1, at + static_cast<int64_t>(i), &second));
    EXPECT_EQ(first, 0) << "frame " << i;
    EXPECT_EQ(second, mono[i]) << "frame " << i;
  }
  EXPECT_EQ(Frames(0, 2000, 6000), mono) << "the source track keeps its own routing";
}

TEST_F(WaveDragTest, ADropTheTargetCannotTakeShowsItsErrorAndChangesNothing) {
  // Six channels into a stereo document.
  Select(3, 8, 2000, 8000);
  const int64_t before = DataEnd(doc_, 2);
  const POINT grip = At(5000, 6, 0.3), to = At(15000, 6, 0.3);
  BoxRecorder boxes;
  Press(grip, [&](auto& input) { input.Move(grip.x + 10, grip.y).Move(to.x, to.y).Move(to.x + 1, to.y).Release(to.x + 1, to.y); });
  // Exactly one message: the refusal is reported once for the whole drop.
  EXPECT_EQ(boxes.boxes.size(), 1u);
  EXPECT_TRUE(UndoSteps().empty());
  EXPECT_EQ(DataEnd(doc_, 2), before);
  EXPECT_EQ(doc_->GetTrackCount(), 3);
}

TEST_F(WaveDragTest, OutsideTheMainWindowEscapeAndALostCaptureDropNothing) {
  RECT main{};
  ::GetWindowRect(app_->m_pMainWnd->m_hWnd, &main);
  // Sixty pixels right of the main window, first in screen coordinates and then converted to the
  // pane's, as the script needs.
  POINT outside{main.right + 60, main.top + 100};
  ::ScreenToClient(PaneHwnd(), &outside);
  const POINT grip = Grip(), inside = At(30000, 1, 0.4);
  const struct {
    const char* name;
    Steps steps;
  } cases[] = {
      {"released outside the main window",
       [&](auto& input) { input.Move(grip.x + 10, grip.y).Move(outside.x, outside.y).Release(outside.x, outside.y); }},
      {"escape",
       [&](auto& input) {
         // The button is still released over a valid target after Esc, and that release must not
         // drop anything.
         input.Move(grip.x + 10, grip.y).Move(inside.x, inside.y).Key(Qt::Key_Escape).Release(inside.x, inside.y);
       }},
      {"the capture taken away",
       [&](auto& input) {
         input.Move(grip.x + 10, grip.y).Move(inside.x, inside.y).Do([] { ::ReleaseCapture(); }).Release(inside.x, inside.y);
       }},
  };
  for (const auto& c : cases) {
    // The selection is made afresh for each case, so no case depends on what the one before left
    // selected.
    SelectStereo();
    const int64_t before = DataEnd(doc_, 1);
    Press(grip, c.steps);
    EXPECT_TRUE(UndoSteps().empty()) << c.name;
    EXPECT_EQ(DataEnd(doc_, 1), before) << c.name;
    EXPECT_EQ(Documents().size(), 1u) << c.name;
    // A drop position of -1 means that no drop is pending in the state the drags share.
    EXPECT_EQ(SharedWaveDrag().dropPosition, -1) << c.name;
  }
}

TEST_F(WaveDragTest, OverTheMainWindowOutsideDocumentsMakesANewDocumentFitted) {
  CMainFrame* frame = app_->MainFrame();
  child_->MoveWindow(0, 0, 560, 500);
  Pump();
  view_->OnFitToWindow();
  Pump();
  RECT client{};
  ::GetClientRect(frame->m_hWndMDIClient, &client);
  // With more than 580 pixels, the point 10 from the right edge lies beyond 570 and so clear of
  // the 560-pixel document window.
  ASSERT_GT(client.right, 560 + 20) << "room beside the document window";
  POINT free{client.right - 10, 200};
  ::MapWindowPoints(frame->m_hWndMDIClient, PaneHwnd(), &free, 1);
  SelectStereo();
  const POINT grip = Grip();
  Press(grip, [&](auto& input) { input.Move(grip.x + 10, grip.y).Move(free.x, free.y).Release(free.x, free.y); });
  const std::vector<CQnMultiTrackDoc*> documents = Documents();
  ASSERT_EQ(documents.size(), 2u);
  CQnMultiTrackDoc* made = documents.back();
  EXPECT_EQ(StepsOf(made), (std::vector<std::string>{"Generate"}));
  EXPECT_TRUE(UndoSteps().empty()) << "the source keeps its audio";
  // The copy starts at 0 in the new document; its place in the source, 10000 to 20000, is not
  // carried over.
  EXPECT_EQ(made->GetTrackExtent(0, -1), 0);
  EXPECT_EQ(made->GetTrackExtent(0, 1), 10000);
  EXPECT_TRUE(made->IsModified());
  auto* madeView = dynamic_cast<CQnMultiTrackView*>(made->GetMultiTrackView());
  ASSERT_NE(madeView, nullptr);
  int64_t first = 0, last = 0;
  madeView->Geometry().GetVisibleRange(&first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_GE(last, 10000) << "fitted to the window";
}

TEST_F(WaveDragTest, OverASecondDocumentTheDropGoesIntoItsActivatedWindow) {
  POINT over{};
  CQnMultiTrackView* secondView = OpenSecondBeside(&over);
  ASSERT_NE(secondView, nullptr);
  CQnMultiTrackDoc* second = secondView->Document();
  HWND secondFrame = ::GetParent(secondView->m_hWnd);
  SelectStereo();
  const POINT grip = Grip();
  Press(grip, [&](auto& input) {
    input.Move(grip.x + 10, grip.y).Move(over.x, over.y).Move(over.x + 10, over.y).Move(over.x + 20, over.y);
    input.Release(over.x + 20, over.y);
  });
  // The drag started in the first window, so the active window must have changed on the way.
  EXPECT_EQ(app_->MainFrame()->MDIGetActive()->m_hWnd, secondFrame);
  EXPECT_EQ(StepsOf(second), (std::vector<std::string>{"Generate"}));
  EXPECT_TRUE(UndoSteps().empty());
  // Measures the length only, since where the audio lands depends on the second window's zoom.
  EXPECT_EQ(second->GetTrackExtent(0, 1) - second->GetTrackExtent(0, -1), 10000);
}

TEST_F(WaveDragTest, ATargetClosedDuringTheDragLeavesItAndTheDragGoesOnAtHome) {
  POINT over{};
  CQnMultiTrackView* secondView = OpenSecondBeside(&over);
  ASSERT_NE(secondView, nullptr);
  // The frame's handle is fetched before the drag, because the second view is gone once its window
  // has closed.
  HWND secondFrame = ::GetParent(secondView->m_hWnd);
  SelectStereo();
  const int64_t before = DataEnd(doc_, 1);
  const POINT grip = Grip(), home = At(30000, 1, 0.4);
  Press(grip, [&](auto& input) {
    input.Move(grip.x + 10, grip.y).Move(over.x, over.y).Move(over.x + 10, over.y);
    // The close is posted, not sent, so it is handled while the drag is running. The empty steps
    // give it time to finish before the pointer moves home.
    input.Do([&] { ::PostMessage(secondFrame, WM_CLOSE, 0, 0); }).Do([] {}).Do([] {});
    input.Move(home.x, home.y).Move(home.x + 10, home.y).Release(home.x + 10, home.y);
  });
  EXPECT_EQ(Documents().size(), 1u) << "the second document closed";
  EXPECT_EQ(app_->MainFrame()->MDIGetActive()->m_hWnd, child_->m_hWnd);
  EXPECT_EQ(UndoSteps(), (std::vector<std::string>{"Generate"})) << "dropped at home";
  EXPECT_EQ(DataEnd(doc_, 1), before + 10000);
}

// The Controller of a transport that plays: the press lets playback go on only over the selected audio.
class PlayingController : public tool_test::TestHost<ControllerHost> {
 public:
  LONG GetSoundCtrlState() override { return 2; }
  bool IsRecording() override { return false; }
  bool IsPaused() override { return false; }
  bool IsTransportBusy() override { return true; }
  // Starts true and is cleared only by KillDisplayTimer(), so a test can tell that the press
  // stopped the timer.
  bool IsDisplayTimerRunning() override { return timer; }
  void KillDisplayTimer() override { timer = false; }
  HRESULT Stop() override {
    ++stops;
    return S_OK;
  }
  bool timer = true;
  int stops = 0;
};

class PlayingPressTest : public SelectionPressTest {
 protected:
  void SetUp() override {
    // The hook must be in place before the base SetUp(), which starts the program and makes its
    // tool windows; set later, it would not supply this Controller.
    GetToolWindowHooks().controller.createHosted = [this](CFrameWnd* f) {
      return controller_.Create(f, 100, 60) ? &controller_ : nullptr;
    };
    SelectionPressTest::SetUp();
  }
  POINT Grip() { return At(15000, 1, 0.4); }
  PlayingController controller_;
};

TEST_F(PlayingPressTest, PlaybackGoesOnOverTheSelectedAudioAndStopsAfterIt) {
  controller_.stops = 0;  // what start-up asked of it
  // Inside the stereo track's data playback goes on; the display timer stops meanwhile.
  Click(At(40000, 1, 0.4));
  EXPECT_EQ(controller_.stops, 0);
  EXPECT_FALSE(controller_.timer);
  // After the mono track's data it stops.
  Click(At(40000, 0, 0.8));
  EXPECT_EQ(controller_.stops, 1);
  // A selected range while playing is no drag: the range follows the pointer, nothing is dropped.
  Select(1, 2, 10000, 20000);
  const POINT grip = Grip(), to = At(30000, 1, 0.4);
  Press(grip, [&](auto& input) { input.Move(grip.x + 10, grip.y).Move(to.x, to.y).Move(to.x + 1, to.y).Release(to.x + 1, to.y); });
  EXPECT_TRUE(UndoSteps().empty());
  // The start stays at 10000 although the press was at 15000: the existing range is extended and
  // no new one begins at the pointer.
  EXPECT_EQ(Range().first, 10000);
  EXPECT_NEAR(static_cast<double>(Range().second), 30000.0, Pixel());
  EXPECT_EQ(controller_.stops, 1);
}

}  // namespace
