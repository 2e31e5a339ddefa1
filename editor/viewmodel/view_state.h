// The state the multitrack view shares with all its panes, with its constructor's values.
#pragma once

#include <cstdint>

// A 64-bit scroll bar's information.
struct ViewScrollInfo {
  int64_t minimum = 0, maximum = 0, page = 0, position = 0, trackPosition = 0;
  bool arrowsEnabled = false;
};

struct ViewState {
  uint32_t transportState = 0x80;
  bool rulerCursorMarkAllowed = true;
  bool deferredUpdate = false;
  int editMode = 0;  // 0 normal, 1 fade in/out handles, 2 envelope handles
  bool sampleLevelZoom = false;
  int64_t rawZoom = -1;  // 1/64 sample per pixel; below 1 not set
  int amplitudeZoom = 1;
  int magnification = 1;
  bool playbackEnded = true;
  unsigned playbackTimer = 0;
  int64_t editCursor = -1;
  int64_t playPosition = -1;
  int64_t scrollOrigin = 0;
  int64_t savedSelectionStart = -1, savedSelectionEnd = -1;
  int savedAnchorRow = 0;

  ViewScrollInfo horizontal;  // pixels
  ViewScrollInfo vertical;    // channel rows; its position is the first visible row
};
