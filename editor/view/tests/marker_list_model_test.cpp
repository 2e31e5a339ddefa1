// The Marker List's rules without a window: stored widths, collecting and sorting, rows by id, the
// buttons and the export's cells.
#include <gtest/gtest.h>

#include "editor/document/testing/test_document.h"
#include "editor/view/marker_list_model.h"

namespace {

TEST(MarkerListModel, ColumnWidthsTakeOnlyPositiveNumbers) {
  struct Case {
    const char* stored;
    ColumnWidths widths;
  };
  // Each part is judged alone and keeps its place: in the fifth case three bad parts become 50 and
  // the 40 still lands in the fourth column. Missing parts become 50, and parts after the fifth
  // are dropped.
  const Case cases[] = {
      {"150:60:50:50:50", {150, 60, 50, 50, 50}}, {"0:60:50:50:50", {50, 60, 50, 50, 50}},
      {"80:70", {80, 70, 50, 50, 50}},            {"1:2:3:4:5:6:7", {1, 2, 3, 4, 5}},
      {"a:-3:12x:40:", {50, 50, 50, 40, 50}},     {"", {50, 50, 50, 50, 50}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseColumnWidths(c.stored), c.widths) << c.stored;
  EXPECT_EQ(FormatColumnWidths({150, 60, 50, 50, 50}), kDefaultColumnWidths);
}

TEST(MarkerListModel, CollectsAllTracksFirstAndSortsStablyByEachColumn) {
  vs::editortest::TestDocument doc;
  for (int i = 0; i < 2; ++i) {
    vs::com::ComPtr<ITrack> track;
    ASSERT_GE(doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), 0);
  }
  auto add = [&](LONG track, LONG type, int64_t start, int64_t end, const char* name) {
    MarkerRecord record{};
    record.type = type;
    // Markers store a track's id and not its index, with -1 for all tracks.
    record.track = track < 0 ? -1 : doc.TrackIndexToId(track);
    record.start = start;
    record.end = end;
    std::snprintf(record.name, sizeof(record.name), "%s", name);
    doc.Add(&record, 0);
    return record.id;
  };
  const LONG a = add(1, 1, 300, 300, "B");
  const LONG b = add(0, 2, 100, 900, "A");
  const LONG c = add(-1, 1, 200, 200, "B");
  const LONG d = add(0, 1, 100, 100, "C");
  std::vector<MarkerRecord> markers = CollectMarkers(doc, doc.GetTrackCount());
  auto ids = [&] {
    std::vector<LONG> out;
    for (const MarkerRecord& m : markers) out.push_back(m.id);
    return out;
  };
  // The all-tracks marker comes first, then those of track 0 in the order they were added, then
  // track 1.
  EXPECT_EQ(ids(), (std::vector<LONG>{c, b, d, a}));

  struct Sort {
    int column;
    int clicks;
    std::vector<LONG> order;
  };
  // Zero clicks sorts by name, ascending. Names A, B, B, C give b, c, a, d, with c before a as
  // collected. One click on the name reverses it to d, c, a, b, and the two equal names keep their
  // order even then. Another column starts ascending and turns on its second click, so the starts
  // 300, 200, 100, 100 give a, c, b, d. By length, b has 800 and the rest 0.
  for (const Sort& s : {Sort{kColumnName, 0, {b, c, a, d}}, Sort{kColumnName, 1, {d, c, a, b}}, Sort{kColumnStart, 1, {b, d, c, a}},
                        Sort{kColumnStart, 2, {a, c, b, d}}, Sort{kColumnTrack, 1, {c, b, d, a}}, Sort{kColumnEnd, 1, {c, d, a, b}},
                        Sort{kColumnLength, 2, {b, c, d, a}}}) {
    SortState state;
    for (int i = 0; i < s.clicks; ++i) state.Click(s.column);
    if (s.clicks == 0) EXPECT_EQ(state.Column(), kColumnName);
    // Collected afresh for each case, because a stable sort would otherwise carry over the order
    // of equal rows from the previous case.
    markers = CollectMarkers(doc, doc.GetTrackCount());
    SortMarkers(markers, state, doc);
    EXPECT_EQ(ids(), s.order) << s.column << " " << s.clicks;
  }
  SortState state;
  state.Click(kColumnStart);
  state.Click(kColumnStart);
  state.Click(kColumnStart);
  EXPECT_FALSE(state.Descending()) << "a third click sorts ascending again";
  EXPECT_EQ(state.columns, (std::array<int, 5>{0, 0, 1, 0, 0}));
}

TEST(MarkerListModel, RowsFollowTheMarkersById) {
  MarkerRows rows;
  for (LONG id : {5, 3, 9, 4}) rows.Append(id);
  MarkerRecord keep3{}, keep4{};
  keep3.id = 3;
  keep4.id = 4;
  const std::vector<size_t> stale = rows.Stale({keep3, keep4});
  // The rows come back highest first, so that erasing one does not shift those still to go. Ids 9
  // and 5 are at rows 2 and 0. Erasing row 0 first would move id 4 to row 2, and it would be
  // erased in place of 9.
  EXPECT_EQ(stale, (std::vector<size_t>{2, 0}));
  for (size_t row : stale) rows.Erase(row);
  EXPECT_EQ(rows.Count(), 2u);
  EXPECT_EQ(rows.RowOf(3), 0);
  EXPECT_EQ(rows.RowOf(4), 1);
  EXPECT_EQ(rows.RowOf(5), -1);
  // Append returns the new row's index, here 2 after the two rows that remain.
  EXPECT_EQ(rows.Append(7), 2u);
}

TEST(MarkerListModel, ButtonsFollowTheDocumentAndTheSelection) {
  struct Case {
    MarkerListButtonInputs in;
    MarkerListButtonStates out;
  };
  auto in = [](bool doc, bool tracks, bool busy, bool selected, bool rows, bool trackMarker) {
    MarkerListButtonInputs i;
    i.document = doc, i.hasTracks = tracks, i.busy = busy, i.rowSelected = selected, i.anyRow = rows, i.trackMarkerSelected = trackMarker;
    return i;
  };
  auto out = [](bool add, bool edit, bool remove, bool all, bool exportList, bool unit) {
    MarkerListButtonStates s;
    s.add = add, s.edit = edit, s.remove = remove, s.toAllTracks = all, s.exportList = exportList, s.unit = s.help = unit;
    return s;
  };
  // Busy turns everything off, even with a document and a selection. Without a selected row, edit
  // and remove are off while add stays on. Without tracks, a selected row can be removed but not
  // edited. Without a document, edit and remove follow the selected row alone.
  const Case cases[] = {
      {in(true, true, false, true, true, true), out(true, true, true, true, true, true)},
      {in(true, true, true, true, true, true), out(false, false, false, false, false, false)},
      {in(true, true, false, false, true, false), out(true, false, false, false, true, true)},
      {in(true, false, false, true, true, false), out(false, false, true, false, true, true)},
      {in(false, false, false, true, false, false), out(false, true, true, false, false, true)},
  };
  for (const Case& c : cases) {
    const MarkerListButtonStates s = MarkerListButtons(c.in);
    EXPECT_EQ(s.add, c.out.add);
    EXPECT_EQ(s.edit, c.out.edit);
    EXPECT_EQ(s.remove, c.out.remove);
    EXPECT_EQ(s.toAllTracks, c.out.toAllTracks);
    EXPECT_EQ(s.exportList, c.out.exportList);
    EXPECT_EQ(s.unit, c.out.unit);
  }
}

TEST(MarkerListModel, ExportCellsAreQuotedOnlyWhenTheyMustBe) {
  EXPECT_EQ(CsvCell("plain"), "plain");
  EXPECT_EQ(CsvCell("-3dB"), "-3dB");
  EXPECT_EQ(CsvCell("a,b"), "\"a,b\"");
  // Each inner quote is doubled and the cell is then enclosed, so the 7 characters become 11.
  EXPECT_EQ(CsvCell("say \"x\""), "\"say \"\"x\"\"\"");
  EXPECT_EQ(CsvCell("two\r\nlines"), "\"two\r\nlines\"");
  EXPECT_EQ(ProposedCsvName("take.wav"), "take.csv");
  // A dot in first place begins the name and not an extension, so the ending is added instead of
  // replacing the whole name.
  EXPECT_EQ(ProposedCsvName(".hidden"), ".hidden.csv");
  EXPECT_EQ(ProposedCsvName("Untitled"), "Untitled.csv");
  EXPECT_EQ(ProposedCsvName(""), "");
  // The folder does not exist, so the write cannot succeed and must return something other than 0.
  EXPECT_NE(WriteTextFile("/nonexistent-folder/x.csv", "x"), 0);
}

}  // namespace
