// The selection of a real document: the engine's copy (range, selected tracks, channel masks) and
// the windows it refreshes.
#include <gtest/gtest.h>

#include "editor/document/tests/doc_fixture.h"

namespace vs::doctest {
namespace {

// Drives a document's selection tool and checks three places for the outcome: the tool's own rows
// and range, the copy the engine holds, and the logs of the recording frame and view. Most tests
// build the same five-row document, act on its tool, then compare. The logs accumulate, so a test
// clears them before the calls it counts. Several steps rely on the selection left by the step
// before, so their order matters.
class SelectionTest : public DocumentTest {
 protected:
  // Tracks of 1, 2 and 2 channels: 5 rows.
  CQnMultiTrackDoc* FiveRows() {
    // The new document already holds the one-channel track, so track 0 is row 0, track 1 is rows 1
    // and 2, and track 2 is rows 3 and 4.
    CQnMultiTrackDoc* doc = NewDocument();
    // ASSERT macros need a void function, so failure is returned as null and each caller asserts
    // on it.
    if (!doc) return nullptr;
    AddTrack(doc, 2, 100);
    AddTrack(doc, 2, 100);
    return doc;
  }
  // Returns one entry per row, so comparing the vector also checks the number of rows.
  std::vector<int> Flags(WaveEditTool* tool) {
    std::vector<int> flags;
    for (int row = 0; row < tool->RowFlagCount(); ++row) flags.push_back(tool->IsChannelRowSelected(row) ? 1 : 0);
    return flags;
  }
};

TEST_F(SelectionTest, ANewToolHasNoRange) {
  WaveEditTool tool;
  int64_t start = -1, end = -1;
  EXPECT_FALSE(tool.HasSelection());
  EXPECT_FALSE(tool.GetOrderedSelection(&start, &end));
  // Both values began at -1, so a sum of 0 shows that the failing call still wrote its outputs.
  EXPECT_EQ(start + end, 0);
  EXPECT_EQ(tool.GetSelectionLength(&start), 0);
  EXPECT_EQ(tool.Attach(nullptr), VS_E_NO_DOCUMENT);
  EXPECT_FALSE(tool.IsTrackSelected(0));
}

TEST_F(SelectionTest, SetSelectionRefreshesAndPushesOnlyOnAChangeOrWhenForced) {
  CQnMultiTrackDoc* doc = FiveRows();
  ASSERT_NE(doc, nullptr);
  WaveEditTool fresh;
  ASSERT_EQ(fresh.Attach(doc), S_OK);
  RecordingMainFrame& frame = app_->mainFrame;
  frame.log.Clear();
  ViewOf(doc)->log.Clear();
  // A never-set tool refreshes and pushes even the values it holds.
  fresh.SetSelection(0, 0, 0);
  EXPECT_EQ(frame.log.Count("selection:refresh"), 1);

  WaveEditTool* tool = doc->GetEditTool();
  frame.log.Clear();
  ViewOf(doc)->log.Clear();
  // The range is given backwards: the tool keeps 900 to 100 as set, while the engine and the
  // ordered getter see 100 to 900, a length of 800.
  tool->SetSelection(900, 100, 0);
  EXPECT_EQ(EngineRange(doc), (SampleRange{100, 900}));
  int64_t start = 0, end = 0;
  EXPECT_TRUE(tool->GetSelection(&start, &end));
  EXPECT_EQ(start, 900);
  EXPECT_EQ(end, 100);
  EXPECT_TRUE(tool->GetOrderedSelection(&start, &end));
  EXPECT_EQ(start, 100);
  EXPECT_EQ(end, 900);
  EXPECT_EQ(tool->GetSelectionLength(&start), 800);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(frame.log.Count("selection:refresh"), 1);
  EXPECT_EQ(frame.log.Count("controller:display"), 1);
  EXPECT_EQ(ViewOf(doc)->log.Count("overview:refresh"), 1);

  // The engine's range moved behind the tool's back: only a forced set puts it back.
  ComPtr<IMultiTrackSelection> engine;
  doc->GetMultiTrack()->QueryInterface(IID_IMultiTrackSelection, engine.ReleaseAndGetVoidAddressOf());
  // Writes to the engine directly, so the tool still holds 900 to 100 and takes the next identical
  // set as no change.
  engine->SetSelection(5, 6);
  tool->SetSelection(900, 100, 0);
  EXPECT_EQ(EngineRange(doc), (SampleRange{5, 6}));
  EXPECT_EQ(frame.log.Count("selection:refresh"), 1);
  tool->SetSelection(900, 100, 1);
  EXPECT_EQ(EngineRange(doc), (SampleRange{100, 900}));
  EXPECT_EQ(frame.log.Count("selection:refresh"), 2);

  // A changed end alone is stored and pushed.
  tool->SetSelection(900, 300, 0);
  EXPECT_EQ(EngineRange(doc), (SampleRange{300, 900}));

  // The envelope edit locks the selection.
  ViewOf(doc)->editMode = 2;
  // Even the force argument does not get past the lock.
  tool->SetSelection(1, 2, 1);
  EXPECT_EQ(EngineRange(doc), (SampleRange{300, 900}));
  ViewOf(doc)->editMode = 0;

  // While suspended the engine keeps its copy.
  tool->SetSuspended(TRUE);
  tool->SetSelection(10, 20, 0);
  EXPECT_EQ(EngineRange(doc), (SampleRange{300, 900}));
  tool->SetSuspended(FALSE);

  tool->InvalidateChangedArea();
  // The area spans the old and new ranges together: 300 to 900 and 10 to 20 give 10 to 900.
  EXPECT_EQ(ViewOf(doc)->log.Count("invalidate:-1-0:10-900"), 1);
}

TEST_F(SelectionTest, SelectChannelRowsClampsKeepsAndReorders) {
  CQnMultiTrackDoc* doc = FiveRows();
  ASSERT_NE(doc, nullptr);
  WaveEditTool* tool = doc->GetEditTool();
  // The cases run in order on one tool. A last row of -1 means through the final row, so 2 becomes
  // 2 to 4. Row 7 is clamped to 4, giving an upward selection from 4 to 3. The third case keeps
  // the flags of the second and moves only the anchor and current row, so it can't be reordered
  // alone.
  struct Case {
    int first, last, keep;
    std::vector<int> flags;
    int anchor, current;
  } cases[] = {
      {2, -1, 0, {0, 0, 1, 1, 1}, 2, 4},
      {7, 3, 0, {0, 0, 0, 1, 1}, 4, 3},
      {1, 1, 1, {0, 0, 0, 1, 1}, 1, 1},
      {0, 0, 0, {1, 0, 0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    ViewOf(doc)->log.Clear();
    tool->SelectChannelRows(c.first, c.last, c.keep);
    EXPECT_EQ(Flags(tool), c.flags) << c.first << "," << c.last;
    int anchor = -9, current = -9;
    tool->GetRows(&anchor, &current);
    EXPECT_EQ(anchor, c.anchor) << c.first << "," << c.last;
    EXPECT_EQ(current, c.current) << c.first << "," << c.last;
    // A kept selection pushes nothing to the engine.
    EXPECT_EQ(ViewOf(doc)->log.Count("overlay:rows"), c.keep ? 0 : 1) << c.first << "," << c.last;
  }
  EXPECT_EQ(tool->CountSelectedChannels(), 1);
  int previousAnchor = 0, previousCurrent = 0;
  tool->GetPreviousRows(&previousAnchor, &previousCurrent);
  // The previous anchor comes from the third case, so a call that keeps the flags still records
  // its rows.
  EXPECT_EQ(previousAnchor, 1);

  // The ruler's all-rows flag lasts while the rows span every row.
  tool->SetAllRows(TRUE);
  tool->SelectChannelRows(0, 4, 0);
  EXPECT_TRUE(tool->AreAllRowsSelected());
  tool->SelectChannelRows(0, 3, 0);
  EXPECT_FALSE(tool->AreAllRowsSelected());

  // A document without tracks has no rows: nothing is selected.
  for (int t = doc->GetTrackCount() - 1; t >= 0; --t) doc->GetMultiTrack()->RemoveTrack(static_cast<DWORD>(t));
  // With no row to clamp to, both ends become -1 instead of 0 and 2.
  tool->SelectChannelRows(0, 2, 0);
  int anchor = 0, current = 0;
  tool->GetRows(&anchor, &current);
  EXPECT_EQ(anchor, -1);
  EXPECT_EQ(current, -1);
  EXPECT_EQ(tool->RowFlagCount(), 0);
}

TEST_F(SelectionTest, SelectTrackKeepsTheDragDirectionAndRefusesTracksBeyondTheRows) {
  CQnMultiTrackDoc* doc = FiveRows();
  ASSERT_NE(doc, nullptr);
  WaveEditTool* tool = doc->GetEditTool();
  int anchor = 0, current = 0;
  tool->SelectChannelRows(0, 0, 0);
  // Track 2 ends at row 4, so the selection extends from the anchor at row 0 down to there.
  ASSERT_EQ(tool->SelectTrack(2, 1), S_OK);
  tool->GetRows(&anchor, &current);
  EXPECT_EQ(std::make_pair(anchor, current), std::make_pair(0, 4));
  // Track -1 gives ends one row outside 0 to 4, and their order depends on the preceding
  // selection: after 0 to 4 the anchor is 5 and the current row -1, after 4 to 1 it is the
  // reverse.
  EXPECT_EQ(tool->SelectTrack(-1, 0), S_OK);
  tool->GetRows(&anchor, &current);
  EXPECT_EQ(std::make_pair(anchor, current), std::make_pair(5, -1));
  tool->SelectChannelRows(4, 1, 0);
  tool->SelectTrack(-1, 0);
  tool->GetRows(&anchor, &current);
  EXPECT_EQ(std::make_pair(anchor, current), std::make_pair(-1, 5));

  tool->SelectTrack(1, 1);
  const std::vector<int> before = Flags(tool);
  // Tracks run from 0 to 2, so 3 is refused before any row flag changes.
  EXPECT_EQ(tool->SelectTrack(3, 1), VS_E_TRACK_OUT_OF_RANGE);
  EXPECT_EQ(Flags(tool), before);
  // Pushed even while suspended.
  tool->SetSuspended(TRUE);
  tool->SelectTrack(0, 1);
  EXPECT_EQ(EngineFlags(doc, 0) & kTrackSelected, kTrackSelected);
  tool->SetSuspended(FALSE);
}

TEST_F(SelectionTest, TheEngineGetsTheTracksChannelMasks) {
  CQnMultiTrackDoc* doc = FiveRows();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 6, 100);  // rows 5 to 10
  // Row c of a 5.1 track shows engine channel order[c].
  const LONG order[6] = {0, 2, 1, 4, 5, 3};
  std::copy(order, order + 6, app_->host.displayOrder);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(2, 2, 0);  // the second channel of track 1
  // The second channel is bit 1, hence 2. The display order isn't applied to this two-channel
  // track: order[1] would have given bit 2, a mask of 4.
  EXPECT_EQ(EngineMask(doc, 1), 2);
  EXPECT_EQ(EngineFlags(doc, 2) & kTrackSelected, 0);
  tool->SelectChannelRows(1, 2, 0);
  // The same constant is expected for a full six-channel track below, so it does not depend on the
  // channel count.
  EXPECT_EQ(EngineMask(doc, 1), kAllChannelsMask);
  // Rows 1 and 2 of the 5.1 track: engine channels 2 and 1.
  tool->SelectChannelRows(6, 7, 0);
  EXPECT_EQ(EngineMask(doc, 3), (1 << 2) | (1 << 1));
  EXPECT_EQ(EngineFlags(doc, 1) & kTrackSelected, 0);
  tool->SelectChannelRows(10, 10, 0);
  // Row 10 is the track's row 5, and order[5] is 3. This case proves the mapping, since rows 6 and
  // 7 merely swap channels 1 and 2 and would give the same mask without it.
  EXPECT_EQ(EngineMask(doc, 3), 1 << 3);
  tool->SelectChannelRows(5, 10, 0);
  EXPECT_EQ(EngineMask(doc, 3), kAllChannelsMask);
}

TEST_F(SelectionTest, MidiLightsFollowTheSelectedTracks) {
  CQnMultiTrackDoc* doc = FiveRows();
  ASSERT_NE(doc, nullptr);
  app_->mainFrame.midi = TRUE;
  doc->GetEditTool()->SelectChannelRows(1, 2, 0);
  std::vector<std::pair<int, bool>> expected;
  // All 16 messages, 21 to 36, are sent in order with each update, and track t lights number 21 +
  // t, so track 1 lights 22.
  for (int e = 21; e <= 36; ++e) expected.emplace_back(e, e == 22);
  EXPECT_EQ(app_->mainFrame.midiMessages, expected);
  // Cleared so that the indices below count from the second update, where index 2 stands for track
  // 2.
  app_->mainFrame.midiMessages.clear();
  doc->GetEditTool()->SelectTrack(2, 1);
  ASSERT_EQ(app_->mainFrame.midiMessages.size(), 16u);
  EXPECT_TRUE(app_->mainFrame.midiMessages[2].second);
  EXPECT_FALSE(app_->mainFrame.midiMessages[3].second);
}

TEST_F(SelectionTest, CollapseKeepsOneRowAndAnEmptyRange) {
  CQnMultiTrackDoc* doc = FiveRows();
  ASSERT_NE(doc, nullptr);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(1, 3, 0);
  tool->SetSelection(100, 500, 0);
  // With -1 the current row, 3, and the range's end, 500, remain. With 0, further down, the anchor
  // row, 1, and the start, 100, remain.
  tool->CollapseSelection(-1);
  EXPECT_EQ(tool->CountSelectedChannels(), 1);
  EXPECT_TRUE(tool->IsChannelRowSelected(3));
  int64_t start = 0, end = 0;
  // An empty range returns false but still fills in the position, which is why the outputs are
  // checked afterwards.
  EXPECT_FALSE(tool->GetSelection(&start, &end));
  EXPECT_EQ(start, 500);
  tool->SelectChannelRows(1, 3, 0);
  tool->SetSelection(100, 500, 0);
  tool->CollapseSelection(0);
  EXPECT_TRUE(tool->IsChannelRowSelected(1));
  tool->GetSelection(&start, &end);
  EXPECT_EQ(end, 100);
}

}  // namespace
}  // namespace vs::doctest
