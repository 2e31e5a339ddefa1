// Marker layout: one flag per kind and column, names cut to 16 whole characters, lines, flag
// rectangles, edge hits, drag arithmetic, the active marker's rule, range rows, the label
// editor's place and size, and the Enter decisions.
#include <gtest/gtest.h>

#include <cstring>

#include "editor/viewmodel/marker_layout.h"
#include "editor/viewmodel/tests/table_view_source.h"

namespace {

// One stereo track with markers shown: its lane spans y 8..28; 64 samples per pixel.
TableViewSource WithMarkers(std::vector<MarkerRecord> markers) {
  TableViewSource source;
  // Two tracks of two channels, so that a test can also ask for a track without markers.
  source.tracks = {{2}, {2}};
  source.options.insert(kOptionMarkers);
  source.markers = std::move(markers);
  return source;
}

// The raw zoom counts 64ths of a sample per pixel: 4096 is 64 samples per pixel, 64 is one.
ViewState AtZoom(int64_t raw) {
  ViewState state;
  state.rawZoom = raw;
  return state;
}

TEST(MarkerLayout, OneFlagPerKindAndColumn) {
  TableViewSource source = WithMarkers({Marker(1, 1, 0, 1020, 1020, "second"), Marker(2, 1, 0, 1000, 1000, "first"),
                                        Marker(3, 2, 0, 1010, 5000, "verse"), Marker(4, 0, 0, 0, 0, "label"),
                                        Marker(5, 4, -1, 640, 1280, "loop")});
  ViewState state = AtZoom(4096);
  const ViewGeometry g(source, state, 800, 400);
  const MarkerLayout layout(g, 24);
  const MarkerLabels labels = layout.Labels(0);
  ASSERT_TRUE(labels.drawn);
  EXPECT_EQ(labels.baseline, 18);
  EXPECT_EQ(labels.nameBand, (ViewRect{1, 18, 799, 28}));
  // The cues at 1000 and 1020 both fall in column 15 (1000 / 64 and 1020 / 64 rounded down) and
  // share one label. The section at 1010 is in that column too but is another kind, so it keeps
  // its own. The type 0 record gives no label here, and the loop on track -1 belongs to the ruler.
  ASSERT_EQ(labels.labels.size(), 2u);
  const MarkerLabel& cue = labels.labels[0];
  EXPECT_EQ(cue.name, "first");  // the first after sorting by start
  ASSERT_EQ(cue.flags.size(), 1u);
  // The pane starts at x 1, and a cue's flag is centred on its column by going 4 pixels left.
  EXPECT_EQ(cue.flags[0].x, 1 + 15 - 4);
  EXPECT_EQ(cue.flags[0].y, 18);
  EXPECT_EQ(cue.nameLeft, 1 + 15 + 4 + 1);
  EXPECT_EQ(cue.colour, 24);
  const MarkerLabel& section = labels.labels[1];
  ASSERT_EQ(section.flags.size(), 2u);
  // A section's flags lie inside its range: the first begins at the start column, the second ends
  // at the end column, 5000 / 64 = 78, and so is placed its 6 pixels of width further left.
  EXPECT_EQ(section.flags[0].x, 1 + 15);
  EXPECT_EQ(section.flags[1].image, kImageSectionEnd);
  EXPECT_EQ(section.flags[1].x, 1 + 78 - 6);
  EXPECT_EQ(section.nameLeft, 1 + 15 + 6);
  EXPECT_EQ(section.colour, 25);
  // The ruler draws the all-tracks markers whatever the option; tracks need it.
  const MarkerLabels ruler = layout.Labels(-1);
  ASSERT_EQ(ruler.labels.size(), 1u);
  EXPECT_EQ(ruler.baseline, 12);
  EXPECT_EQ(ruler.labels[0].colour, 23);
  EXPECT_EQ(ruler.labels[0].flags[1].x, 1 + 20 - 8);
  // The same layout object is asked again after source and state change, so it has to read the
  // option and the edit mode on each call instead of keeping them from its construction.
  source.options.clear();
  EXPECT_FALSE(layout.Labels(0).drawn);
  EXPECT_TRUE(layout.Labels(-1).drawn);
  source.options.insert(kOptionMarkers);
  state.editMode = 1;
  EXPECT_FALSE(layout.Labels(0).drawn);
}

TEST(MarkerLayout, NamesAreCutOnWholeCharacters) {
  // 20 characters, every second one two bytes long.
  const std::string name = "aébécédéfégéhéiéjéké";
  TableViewSource source = WithMarkers({Marker(1, 1, 0, 100, 100, name)});
  ViewState state = AtZoom(64);
  const ViewGeometry g(source, state, 800, 400);
  // Characters are counted, not bytes: the 16 kept here are eight of one byte and eight of two, 24
  // bytes in all.
  EXPECT_EQ(MarkerLayout(g, 24).Labels(0).labels.at(0).name, "aébécédéfégéhéi\xC3\xA9");
  EXPECT_EQ(FirstCharacters("ab", 16), "ab");
  EXPECT_EQ(FirstCharacters("a\xE2\x82", 2), "a");  // a sequence cut short is not a character

  // A name without a terminator in its 256 bytes stops there, on a whole character.
  MarkerRecord full = Marker(1, 1, 0, 0, 0);
  std::memset(full.name, 'a', sizeof(full.name));
  // 0xC3 opens a two-byte character whose second byte would lie outside the array, so it is
  // dropped and 255 letters remain. Moved one byte forward and followed by 0xA9, it fits and is
  // kept.
  full.name[255] = static_cast<char>(0xC3);
  EXPECT_EQ(MarkerNameText(full), std::string(255, 'a'));
  full.name[254] = static_cast<char>(0xC3);
  full.name[255] = static_cast<char>(0xA9);
  EXPECT_EQ(MarkerNameText(full), std::string(254, 'a') + "\xC3\xA9");
}

TEST(MarkerLayout, LinesAndFlagRectangles) {
  TableViewSource source = WithMarkers({Marker(1, 1, 0, 640, 640), Marker(2, 2, 0, 1280, 2560), Marker(3, 4, 0, 3200, 3840),
                                        Marker(4, 1, 0, 650, 650)});
  ViewState state = AtZoom(4096);
  const ViewGeometry g(source, state, 800, 400);
  const MarkerLayout layout(g, 24);
  const auto lines = layout.Lines({1, 28, 799, 103}, 0);
  // The cues at 640 and 650 share column 10 and give one line; the section and the loop give two
  // each, for start and end.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rect, (ViewRect{11, 28, 12, 103}));
  EXPECT_EQ(lines[0].image, kImageCueLine);
  EXPECT_EQ(lines[1].rect.left, 1 + 20);
  EXPECT_EQ(lines[2].rect.left, 1 + 40);
  EXPECT_EQ(lines[2].image, kImageSectionLine);
  EXPECT_EQ(lines[4].image, kImageLoopLine);
  // The rectangle runs on to the pane's right edge, so it takes in the name beside the flag as
  // well. The ruler's is equally high but 6 pixels further up, like its baseline of 12 against 18.
  EXPECT_EQ(layout.FlagRect(source.markers[0], 0), (ViewRect{1 + 10 - 9, 16 - 10, 799, 16 + 10 + 12}));
  EXPECT_EQ(layout.FlagRect(source.markers[0], -1), (ViewRect{2, 0, 799, 32}));
}

TEST(MarkerLayout, EdgeHits) {
  TableViewSource source = WithMarkers({Marker(1, 1, 0, 1000, 1000), Marker(2, 2, 0, 3000, 6400)});
  ViewState state = AtZoom(4096);
  const ViewGeometry g(source, state, 800, 400);
  const MarkerLayout layout(g, 24);
  // The cue stands at 16; the tolerance is half its flag, 4 pixels.
  for (int32_t x : {12, 16, 20}) {
    const MarkerHit hit = layout.HitTest(0, x);
    EXPECT_TRUE(hit.hit) << x;
    // Edge 4 is the start and 5 the end. A cue has both at one place and reports the start.
    EXPECT_EQ(hit.edge, 4) << x;
    EXPECT_EQ(hit.id, 1);
  }
  EXPECT_FALSE(layout.HitTest(0, 21).hit);
  EXPECT_EQ(layout.HitTest(0, 48).edge, 4);
  // The section ends at 1 + 6400 / 64 = 101, so 99 is within the tolerance of its end.
  EXPECT_EQ(layout.HitTest(0, 99).edge, 5);
  EXPECT_EQ(layout.HitTest(0, 99).id, 2);
  EXPECT_FALSE(layout.HitTest(1, 16).hit);
  state.editMode = 2;
  EXPECT_FALSE(layout.HitTest(0, 16).hit);
}

TEST(MarkerLayout, DragArithmetic) {
  TableViewSource source = WithMarkers({});
  source.snapStep = 1000;
  ViewState state = AtZoom(64);
  const ViewGeometry g(source, state, 800, 400);
  const MarkerRecord section = Marker(3, 2, 0, 1000, 5000);
  // By its end to the far left: the start stops at 0, the length stays.
  MarkerDrag byEnd(section, 5, 500, 1, 799);
  MarkerDrag::Step step = byEnd.MoveTo(g, -500, false);
  EXPECT_EQ(step.scroll, -1);
  EXPECT_TRUE(step.changed);
  EXPECT_EQ(byEnd.Record().start, 0);
  EXPECT_EQ(byEnd.Record().end, 4000);
  // By its start: start 0, end at the length.
  MarkerDrag byStart(section, 4, 100, 1, 799);
  byStart.MoveTo(g, -500, false);
  EXPECT_EQ(byStart.Record().start, 0);
  EXPECT_EQ(byStart.Record().end, 4000);
  EXPECT_EQ(byStart.MoveTo(g, 900, false).scroll, 1);
  // 900 lies beyond the right limit of 799, so the pointer counts as being in the last column,
  // 798, which is sample 797 in a pane that starts at 1.
  EXPECT_EQ(byStart.Record().start, 797);
  // Under 2 pixels nothing changes.
  MarkerDrag small(section, 4, 100, 1, 799);
  EXPECT_FALSE(small.MoveTo(g, 101, false).changed);
  EXPECT_FALSE(small.Moved());
  EXPECT_EQ(small.Record().start, 1000);
  // Alt snaps down to the ruler's tick.
  EXPECT_TRUE(small.MoveTo(g, 2346, true).changed || small.Record().start == 2000);
  // The right limit is raised to 3000 so that 2346 lies inside the pane and is not cut back before
  // it snaps. Sample 2345 then goes down to 2000, and the end follows to 6000.
  MarkerDrag snapped(section, 4, 100, 1, 3000);
  snapped.MoveTo(g, 2346, true);
  EXPECT_EQ(snapped.Record().start, 2000);
  EXPECT_EQ(snapped.Record().end, 6000);
  // Saved still gives the record as it was before the drag, which a caller can compare with or
  // return to.
  EXPECT_EQ(snapped.Saved().start, 1000);
}

TEST(MarkerLayout, HotMarkerRangeRowsEditorAndEnter) {
  SelectionInput selection;
  selection.rowFlags = {false, true, false, false};
  const MarkerRecord trackMarker = Marker(2, 2, 0, 100, 200), allTracks = Marker(3, 4, -1, 0, 50);
  const struct {
    LONG active;
    const MarkerRecord* marker;
    int track;
    bool allRows;
    // How many rows are flagged, from the top. A track marker is hot with a single flagged row and
    // no all-rows selection, an all-tracks marker when all rows are selected; otherwise the result
    // is 0.
    int rows;
    LONG expected;
  } cases[] = {{0, &trackMarker, 0, false, 1, 0},   {2, nullptr, 0, false, 1, 0},       {2, &trackMarker, 0, false, 1, 2},
               {2, &trackMarker, 0, false, 2, 0},   {2, &trackMarker, 0, true, 4, 0},  {3, &allTracks, -1, true, 4, 3},
               {3, &allTracks, -1, false, 1, 0}};
  for (const auto& c : cases) {
    selection.allRows = c.allRows;
    selection.rowFlags.assign(4, false);
    for (int r = 0; r < c.rows; ++r) selection.rowFlags[static_cast<size_t>(r)] = true;
    EXPECT_EQ(HotMarker(c.active, c.marker, c.track, selection), c.expected) << c.active << " " << c.rows;
  }
  // The rows come from the arguments, not from the record's own track: first row 2 and two
  // channels give rows 2 to 3. With 0 and 0 the last row works out as -1, and allRows carries the
  // meaning.
  MarkerSelection range = SelectMarkerRange(trackMarker, 1, 2, 2);
  EXPECT_EQ(range.firstRow, 2);
  EXPECT_EQ(range.lastRow, 3);
  EXPECT_FALSE(range.allRows);
  EXPECT_EQ(range.end, 200);
  range = SelectMarkerRange(allTracks, -1, 0, 0);
  EXPECT_EQ(range.lastRow, -1);
  EXPECT_TRUE(range.allRows);

  TableViewSource source = WithMarkers({});
  ViewState state = AtZoom(4096);
  const ViewGeometry g(source, state, 800, 400);
  const MarkerLayout layout(g, 24);
  const MarkerRecord intro = Marker(1, 1, 0, 1000, 1000, "Intro");
  LabelEditorPlace place = layout.PlaceLabelEditor(intro, 0, true, 100, 50);
  // The offsets 100 and 50 are added to pane coordinates: 100 + 1 + 15 = 116.
  EXPECT_EQ(place.x, 116);
  EXPECT_EQ(place.y, 16 + 50 - 10 - 2);
  EXPECT_EQ(place.width, 30 + 4);
  EXPECT_EQ(place.height, 14);
  // The rectangle adds the 2-pixel margin below the height: 54 + 14 + 2 = 70.
  EXPECT_EQ(place.rect, (ViewRect{116, 54, 150, 70}));
  EXPECT_EQ(layout.PlaceLabelEditor(intro, 0, false, 100, 50).width, 64 + 4);
  const MarkerRecord longer = Marker(2, 4, -1, 1000, 2000, "Twelve chars");
  place = layout.PlaceLabelEditor(longer, -1, false, 0, 0);
  // A loop's editor starts to the right of its 8-pixel flag, while the cue's starts at its column.
  EXPECT_EQ(place.x, 1 + 15 + 8);
  EXPECT_EQ(place.width, 96 + 4);
  EXPECT_EQ(place.y, -2);  // clamped at the top, then the 2-pixel margin

  EXPECT_EQ(LabelEnterDecision("Intro", intro).kind, LabelEnter::kUnchanged);
  // Trailing blanks are cut before the decision, so a text of blanks counts as empty and deletes
  // the marker.
  LabelEnter enter = LabelEnterDecision("Verse  ", intro);
  EXPECT_EQ(enter.kind, LabelEnter::kRename);
  EXPECT_EQ(enter.name, "Verse");
  EXPECT_EQ(LabelEnterDecision("   ", intro).kind, LabelEnter::kDelete);
  EXPECT_EQ(LabelEnterDecision("", intro).kind, LabelEnter::kDelete);
}

TEST(MarkerLayout, BadRecordsAreDrawnWhereTheyFall) {
  // An end before its start, a negative position and an end at 2^62, whose column does not fit in
  // 32 bits.
  TableViewSource source = WithMarkers({Marker(1, 2, 0, 5000, 100), Marker(2, 1, 0, -64000, -64000),
                                        Marker(3, 2, 0, 0, int64_t{1} << 62)});
  ViewState state = AtZoom(64);
  const ViewGeometry g(source, state, 800, 400);
  const MarkerLayout layout(g, 24);
  const MarkerLabels labels = layout.Labels(0);
  for (const MarkerLabel& label : labels.labels) {
    for (const MarkerFlag& flag : label.flags) EXPECT_LE(flag.x, INT32_MAX);
  }
  const auto lines = layout.Lines({1, 28, 799, 103}, 0);
  ASSERT_FALSE(lines.empty());
  // The far end's column saturates at INT32_MAX instead of wrapping round to a place inside the
  // pane.
  EXPECT_EQ(lines.back().rect.left, INT32_MAX);
  // The third record starts at sample 0, which is x 1, and can still be grabbed there despite its
  // far end.
  EXPECT_TRUE(layout.HitTest(0, 1).hit);
}

}  // namespace
