// The arithmetic of the view's keys: how far the arrows, Home and End, and the video frame keys S
// and A move the selection's end, and how Up and Down change the selected channel rows.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/viewmodel/channel_rows.h"

// The horizontal frame of a key step: the document length, the visible sample range and the
// samples of one pixel (at least 1).
struct KeyFrame {
  int64_t length = 0;
  int64_t firstVisible = 0, lastVisible = 0;
  int64_t step = 1;
};

// Where an arrow key takes the end, and the page the view scrolls afterwards (+1 right, -1 left).
struct KeyStep {
  int64_t end = 0;
  int page = 0;
};

// Right (forward) or Left with repeat count r. `end` is already visible.
KeyStep ArrowStep(const KeyFrame& frame, int64_t end, int64_t repeat, bool forward);

// Ctrl + Right: the smallest of `ends` (data ends and the document length) greater than `end`, the
// smallest of them when none is; Ctrl + Left: the largest of `starts` (data starts and 0) smaller
// than `end`, the largest when none is.
int64_t NextBoundary(std::vector<int64_t> ends, int64_t end);
int64_t PreviousBoundary(std::vector<int64_t> starts, int64_t end);

// S and A: the start of the next step of k video frames at f frames a second, or of the step at or
// before `end` (the one before when that is `end`). The results stay within [0, frame's bound].
int64_t NextFrameStep(const KeyFrame& frame, int64_t end, double fps, int k, uint32_t rate);
int64_t PreviousFrameStep(int64_t end, double fps, int k, uint32_t rate);

// Up (upward) and Down over the channel rows: the new anchor and current rows.
struct RowPair {
  int anchor = 0, current = 0;
};
RowPair MoveRows(const TrackChannelCounts& channels, RowPair rows, bool upward, bool shift, bool ctrl);
