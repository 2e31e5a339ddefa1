// The keys' arithmetic and the commands' enabling rules, without a window.
#include <gtest/gtest.h>

#include <functional>

#include "editor/viewmodel/view_command_rules.h"
#include "editor/viewmodel/view_keys.h"

namespace {

// ArrowStep returns the new end together with the page flip it calls for. The end moves by step
// times repeat, not below 0; if it would overrun the document it stops at the smaller of length
// and lastVisible. A page of 1 or -1 asks for the neighbouring page, 0 leaves the view as it is.
TEST(ViewKeys, ArrowsStepByPixelsAndStopAtTheDocumentsEnds) {
  KeyFrame frame;
  frame.length = 100000;
  // The view covers 50000 to 90000 of 100000 samples, so a target can leave the view and still lie
  // in the document: 90040 is kept and turns the page.
  frame.firstVisible = 50000;
  frame.lastVisible = 90000;
  frame.step = 50;
  const struct {
    const char* name;
    // repeat multiplies the step. The last row asks for 50 * 1000000000 samples, which does not
    // fit in 32 bits, so the product has to be formed in 64.
    int64_t end, repeat;
    bool forward;
    int64_t expected;
    int page;
  } cases[] = {
      {"one step right", 60000, 1, true, 60050, 0},
      {"past the view pages right", 89990, 1, true, 90040, 1},
      {"at the end stops on the last visible sample", 89990, 1000, true, 90000, 0},
      {"left below the view pages left", 50010, 1, false, 49960, -1},
      {"a long repeat stops at 0", 60000, 1000000000, false, 0, -1},
  };
  for (const auto& c : cases) {
    const KeyStep step = ArrowStep(frame, c.end, c.repeat, c.forward);
    EXPECT_EQ(step.end, c.expected) << c.name;
    EXPECT_EQ(step.page, c.page) << c.name;
  }
  // A document shorter than the view ends on its length.
  frame.lastVisible = 200000;
  // 99990 + 50 * 1000 overruns the length, and min(100000, 200000) gives 100000.
  EXPECT_EQ(ArrowStep(frame, 99990, 1000, true).end, 100000);
  EXPECT_EQ(ArrowStep(frame, 99990, 1000, true).page, 0);
}

TEST(ViewKeys, CtrlArrowsGoToTheNextTrackBoundary) {
  // Data starts 0 (added), 5000, 12000; ends 30000, 44100 and the length 49100.
  EXPECT_EQ(PreviousBoundary({5000, 12000, 0}, 0), 12000);  // at 0: the latest start
  // The comparison is strict: standing on 12000 gives 5000, not 12000 again. Otherwise a repeated
  // key would stay on the same boundary. The list is unsorted, so the first smaller entry need not
  // be the nearest.
  EXPECT_EQ(PreviousBoundary({5000, 12000, 0}, 12000), 5000);
  EXPECT_EQ(PreviousBoundary({5000, 12000, 0}, 20000), 12000);
  EXPECT_EQ(NextBoundary({30000, 44100, 49100}, 100), 30000);
  EXPECT_EQ(NextBoundary({30000, 44100, 49100}, 30000), 44100);
  EXPECT_EQ(NextBoundary({30000, 44100, 49100}, 49100), 30000);  // none greater: the smallest
}

TEST(ViewKeys, VideoFrameStepsOfEightFramesAt25PerSecond) {
  KeyFrame frame;
  frame.length = 441000;
  frame.lastVisible = 441000;
  // Eight frames are 14112 samples at 44100 Hz.
  EXPECT_EQ(NextFrameStep(frame, 0, 25, 8, 44100), 14112);
  // The position moves to a line of a grid that starts at sample 0, not by a fixed distance: from
  // 14111 the next line is one sample away.
  EXPECT_EQ(NextFrameStep(frame, 14111, 25, 8, 44100), 14112);
  // On a grid line the one after it is taken, 2 * 14112 = 28224.
  EXPECT_EQ(NextFrameStep(frame, 14112, 25, 8, 44100), 28224);
  EXPECT_EQ(PreviousFrameStep(28224, 25, 8, 44100), 14112);
  // From between two lines the step back ends on the line just before, here 5888 samples away;
  // from a line itself it is a full step, as the next check shows.
  EXPECT_EQ(PreviousFrameStep(20000, 25, 8, 44100), 14112);
  EXPECT_EQ(PreviousFrameStep(14112, 25, 8, 44100), 0);
  EXPECT_EQ(PreviousFrameStep(0, 25, 8, 44100), 0);
  // A frame that does not start on a whole sample starts one sample later: 29.97 fps, step 1.
  const int64_t next = NextFrameStep(frame, 0, 29.97, 1, 44100);
  EXPECT_EQ(next, 1472);  // 1471.47 rounds down into frame 0, so the frame starts at 1472
  // Beyond the document and the view: the last visible sample.
  frame.length = 10000;
  frame.lastVisible = 9000;
  // The next grid line after 5000 is 14112, past the length of 10000, so the view's end limits the
  // result as it does in ArrowStep.
  EXPECT_EQ(NextFrameStep(frame, 5000, 25, 8, 44100), 9000);
}

TEST(ViewKeys, UpAndDownMoveRowsAndShiftTakesWholeTracks) {
  const TrackChannelCounts channels{1, 2, 6};  // rows 0 | 1 2 | 3..8
  const struct {
    const char* name;
    // Pairs are {anchor, current}. Shift down from {2, 2} leaves the track of rows 1 and 2, so the
    // anchor goes back to its first row, 1, and current goes on to the last row of the next track,
    // 8.
    RowPair rows;
    bool upward, shift, ctrl;
    RowPair expected;
  } cases[] = {
      {"down moves both", {0, 0}, false, false, false, {1, 1}},
      {"up stops at 0", {0, 0}, true, false, false, {0, 0}},
      {"ctrl down to the last", {1, 1}, false, false, true, {8, 8}},
      {"shift inside a track row by row", {3, 3}, false, true, false, {3, 4}},
      {"shift leaving a track takes both whole", {2, 2}, false, true, false, {1, 8}},
      {"shift up across tracks", {3, 3}, true, true, false, {8, 1}},
      {"shift over three tracks grows by a track", {8, 1}, true, true, false, {8, 0}},
      {"shift shrinks back by a track", {1, 8}, true, true, false, {1, 2}},
      {"shift ctrl up keeps the anchor", {5, 5}, true, true, true, {5, 0}},
  };
  for (const auto& c : cases) {
    // Upwards the edges swap: {3, 3} becomes {8, 1}, with the anchor on the last row of its track
    // so that the track stays wholly selected. With Ctrl as well, the anchor keeps its row and
    // current goes straight to the end.
    const RowPair r = MoveRows(channels, c.rows, c.upward, c.shift, c.ctrl);
    EXPECT_EQ(r.anchor, c.expected.anchor) << c.name;
    EXPECT_EQ(r.current, c.expected.current) << c.name;
  }
}

TEST(ViewCommandRules, EnablingAndCheckMarks) {
  ViewFacts v;
  v.hasTracks = true;
  v.length = 1000;
  // none stands for no Controller, c for one that is present with its other facts at their
  // defaults.
  ControllerFacts none, c;
  c.present = true;
  struct Case {
    const char* name;
    UINT id;
    std::function<void(ViewFacts&, ControllerFacts&)> set;
    bool enabled;
    // 1 is checked, 0 unchecked, and -1 stands in the rows of commands without a check mark. A
    // disabled command can still report 0, as sine outside a mode does.
    int check;
  };
  const Case cases[] = {
      {"pan front-rear in stereo", 1116, [](auto& f, auto&) { f.panFrontRear = true; }, false, 0},
      {"pan front-rear in 5.1", 1116, [](auto& f, auto&) { f.multichannel = f.panFrontRear = true; }, true, 1},
      {"properties", 1021, [](auto&, auto&) {}, true, -1},
      {"properties, controller busy", 1021, [](auto&, auto& k) { k.present = k.busyMark = true; }, false, -1},
      {"properties while playing", 1021, [](auto& f, auto&) { f.transportIdle = false; }, false, -1},
      {"properties in a mode", 1021, [](auto& f, auto&) { f.editMode = 1; }, false, -1},
      {"searches need one row", 1031, [](auto& f, auto&) { f.singleRow = false; }, false, -1},
      {"searches", 1032, [](auto& f, auto&) { f.singleRow = true; }, true, -1},
      {"go to selection paused", 1038, [](auto& f, auto&) { f.paused = true; }, false, -1},
      {"go to selection busy", 1038, [](auto& f, auto&) { f.busy = true; }, false, -1},
      {"go to selection", 1038, [](auto&, auto&) {}, true, -1},
      {"play: the selection can play", 1049, [](auto& f, auto&) { f.canPlaySelection = true; }, true, -1},
      {"play: nothing to play", 1049, [](auto&, auto&) {}, false, -1},
      {"play while recording asks the controller", 1049,
       [](auto& f, auto& k) { k.recording = true; f.canPlaySelection = true; }, false, -1},
      {"play in a mode previews", 1049, [](auto& f, auto&) { f.editMode = 2; }, true, -1},
      {"record", 1050, [](auto&, auto& k) { k.canRecord = true; }, true, -1},
      {"record while recording", 1050, [](auto&, auto& k) { k.recording = true; }, true, -1},
      {"record in a mode", 1050, [](auto& f, auto& k) { f.editMode = 1; k.canRecord = true; }, false, -1},
      {"timer only when it can record", 1058, [](auto&, auto& k) { k.recording = true; }, false, -1},
      {"pause without timer or saved selection", 1051, [](auto&, auto& k) { k.canPause = false; }, false, -1},
      {"pause with a saved selection", 1051, [](auto& f, auto&) { f.savedSelection = true; }, true, -1},
      {"pause recording, not paused", 1051, [](auto&, auto& k) { k.recording = true; }, false, -1},
      {"pause recording, paused", 1051, [](auto& f, auto& k) { k.recording = f.paused = true; }, true, -1},
      {"loop with its check", 1052, [](auto& f, auto& k) { k.canLoop = f.loop = true; }, true, 1},
      {"start needs a saved selection", 1055, [](auto&, auto&) {}, false, -1},
      {"start while the timer runs", 1055, [](auto& f, auto&) { f.savedSelection = f.playTimerRunning = true; }, false,
       -1},
      {"start", 1055, [](auto& f, auto&) { f.savedSelection = true; }, true, -1},
      {"write automation", 1057, [](auto& f, auto& k) { k.canSetAutomation = f.writeAutomation = true; }, true, 1},
      {"markers need editing", 1121, [](auto&, auto& k) { k.canEdit = true; }, true, -1},
      {"execute outside a mode", 1128, [](auto&, auto&) {}, false, -1},
      {"execute", 1128, [](auto& f, auto&) { f.editMode = 1; }, true, -1},
      {"cancel while previewing", 1129, [](auto& f, auto&) { f.editMode = 1; f.previewRunning = true; }, false, -1},
      {"preview while previewing", 1131, [](auto& f, auto&) { f.editMode = 1; f.previewRunning = true; }, true, -1},
      {"fade in checked", 1132, [](auto& f, auto&) { f.editMode = 1; }, true, 1},
      {"fade out unchecked", 1133, [](auto& f, auto&) { f.editMode = 1; }, true, 0},
      {"linear checked", 1135, [](auto& f, auto&) { f.editMode = 2; }, true, 1},
      {"sine outside a mode", 1134, [](auto&, auto&) {}, false, 0},
  };
  for (const Case& k : cases) {
    // Fresh copies for each row, so that what one row sets does not reach the next.
    ViewFacts f = v;
    // Ids 1049 to 1121 start with a Controller, the others without, so their enabled rows also
    // show that they need none. The busy properties row sets present itself.
    ControllerFacts t = k.id >= 1049 && k.id <= 1121 ? c : none;
    k.set(f, t);
    const CommandEnabling rule = ViewCommandEnabling(k.id, f, t);
    EXPECT_TRUE(rule.handled) << k.name;
    EXPECT_EQ(rule.enabled, k.enabled) << k.name;
    EXPECT_EQ(rule.check, k.check) << k.name;
  }
  // Without a Controller every transport command is off but Play in a mode.
  for (UINT id : {1049u, 1050u, 1051u, 1052u, 1055u, 1056u, 1120u}) {
    EXPECT_FALSE(ViewCommandEnabling(id, v, none).enabled) << id;
  }
}

TEST(ViewCommandRules, PlayingTheSelection) {
  const std::vector<TrackData> tracks{{5000, 44100}, {0, 30000}};
  // An empty range stands for a cursor. 100 lies before the first track's data but inside the
  // second's, and one track is enough.
  EXPECT_TRUE(CanPlaySelection(false, false, tracks, 100, 100));
  // A partial overlap is enough too: the first track has data from 44000 to 44100, the second has
  // none there.
  EXPECT_TRUE(CanPlaySelection(false, false, tracks, 44000, 50000));
  EXPECT_FALSE(CanPlaySelection(false, false, tracks, 44099, 44099));  // at the last sample
  EXPECT_FALSE(CanPlaySelection(false, false, {{5000, 44100}}, 0, 4000));  // a range before the data
  EXPECT_FALSE(CanPlaySelection(false, false, {}, 0, 0));
  // Either flag alone refuses, although the second track has data at 0.
  EXPECT_FALSE(CanPlaySelection(true, false, tracks, 0, 0));
  EXPECT_FALSE(CanPlaySelection(false, true, tracks, 0, 0));
}

}  // namespace
