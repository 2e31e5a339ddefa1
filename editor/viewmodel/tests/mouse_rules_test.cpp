// The mouse gestures' arithmetic without a window: header drops, track offsets and double clicks.
#include <gtest/gtest.h>

#include "editor/viewmodel/double_click.h"
#include "editor/viewmodel/header_drag.h"
#include "editor/viewmodel/offset_drag.h"

namespace {

TEST(HeaderDrag, ReleaseActions) {
  const struct {
    const char* name;
    int dragged, target;
    bool moved, copy;
    HeaderDrop::Kind kind;
    int at;
  } cases[] = {
      {"a click toggles", 1, 1, false, false, HeaderDrop::kToggle, 1},
      {"outside asks", 1, -1, true, false, HeaderDrop::kAskDelete, 1},
      {"below the last moves last", 0, 3, true, false, HeaderDrop::kMove, 3},
      {"upward", 2, 0, true, false, HeaderDrop::kMove, 0},
      {"onto itself nothing", 1, 1, true, false, HeaderDrop::kNothing, 0},
      {"the last below itself nothing", 2, 3, true, false, HeaderDrop::kNothing, 0},
      {"ctrl copies", 0, 1, true, true, HeaderDrop::kCopy, 1},
      {"ctrl copies at most after the last", 0, 7, true, true, HeaderDrop::kCopy, 3},
  };
  for (const auto& c : cases) {
    const HeaderDrop drop = HeaderDropAction(c.dragged, c.target, 3, c.moved, c.copy);
    EXPECT_EQ(drop.kind, c.kind) << c.name;
    if (c.kind != HeaderDrop::kNothing) EXPECT_EQ(drop.target, c.at) << c.name;
  }
}

TEST(OffsetDrag, LowestOffsetSnapsAndMarkers) {
  EXPECT_EQ(LowestTrackOffset(5000, {5000}), 0);
  // A linked group stops when its earliest track reaches 0.
  EXPECT_EQ(LowestTrackOffset(5000, {5000, 1200, 3000}), 3800);
  EXPECT_EQ(SnapToTicks(12345, 1000), 12000);
  EXPECT_EQ(SnapToTicks(-1500, 1000), -2000);
  EXPECT_EQ(SnapToTicks(777, 0), 777);
  // 25 fps at 44100 Hz in steps of 8 frames: 14112 samples a step.
  EXPECT_EQ(SnapToFrameSteps(20000, 0.04, 8, 44100), 14112);
  EXPECT_EQ(SnapToFrameSteps(20000, 0.04, 1, 44100), 19404);
  EXPECT_EQ(SnapToFrameSteps(20000, 0, 8, 44100), 20000);
  EXPECT_EQ(ShiftMarker(1, 9000, 9000, -5000).kind, MarkerShift::kMove);
  EXPECT_EQ(ShiftMarker(1, 9000, 9000, -5000).start, 4000);
  EXPECT_EQ(ShiftMarker(2, 3000, 8000, -5000).kind, MarkerShift::kDelete);
  EXPECT_EQ(ShiftMarker(0x100, 3000, 3000, -5000).kind, MarkerShift::kKeep);  // a hidden track label
}

TEST(DoubleClick, BoundsAndShift) {
  DoubleClickInput in;
  in.trackStart = 1000;
  in.trackEnd = 50000;
  in.mixRange = {0, 60000};
  in.position = 20000;
  // Without markers: the track's data.
  EXPECT_EQ(DoubleClickSelection(in), (ClickRange{1000, 50000}));
  // Between two cues.
  in.previousMarker = ClickRange{12000, 12000};
  in.nextMarker = ClickRange{30000, 30000};
  EXPECT_EQ(DoubleClickSelection(in), (ClickRange{12000, 30000}));
  // Inside a section: its start before, its end after.
  in.previousMarker = ClickRange{15000, 25000};
  in.nextMarker = ClickRange{15000, 25000};
  EXPECT_EQ(DoubleClickSelection(in), (ClickRange{15000, 25000}));
  // Shift after the selection's end keeps its start and goes to the next boundary.
  in.shift = true;
  in.selection = {3000, 8000};
  in.previousMarker = ClickRange{5000, 5000};
  in.nextMarker = ClickRange{30000, 30000};
  EXPECT_EQ(DoubleClickSelection(in), (ClickRange{3000, 30000}));
  // No marker before: the track's start, earlier than the selection's.
  in.previousMarker.reset();
  in.selection = {4000, 8000};
  EXPECT_EQ(DoubleClickSelection(in), (ClickRange{1000, 30000}));
  // Outside the data: the track, or with Shift the selected tracks' data.
  in.position = 55000;
  EXPECT_EQ(DoubleClickSelection(in), (ClickRange{0, 60000}));
  in.shift = false;
  EXPECT_EQ(DoubleClickSelection(in), (ClickRange{1000, 50000}));
  in.trackEnd = in.trackStart;
  EXPECT_FALSE(DoubleClickSelection(in).has_value());
}

}  // namespace
