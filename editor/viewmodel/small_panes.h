// The view's small panes and status texts: the overview pane's bars, the group button, the ruler
// gap box's row toggle, the play-cursor overlay's rows and columns, and the texts of the status
// bar's panes 0, 1 and 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/viewmodel/view_geometry.h"

// String ids of the format text's last word.
inline constexpr unsigned kStringStereo = 20481;        // "Stereo"
inline constexpr unsigned kStringMultichannel = 20482;  // "Multichannel"

struct OverviewBars {
  ViewRect inner;
  bool shown = false;  // only the background without an owner view or data
  ViewRect data, visible, selection;
};
// `client`: the pane's client rectangle; the rest from the view.
OverviewBars LayoutOverview(const ViewRect& client, const ViewGeometry& geometry);

struct GroupButton {
  ViewRect rect;
  int cell = 0;  // cell of the 8-cell strip
};
// `image`: the size of the whole button strip (skin image 0).
GroupButton LayoutGroupButton(const ViewRect& client, ImageSize image, bool linked, bool pressedAndOver);

// What a release on the ruler gap box selects: rows first..last (-1 the last) and the all-rows flag.
struct RowToggle {
  int first = 0, last = -1;
  bool allRows = true;
};
RowToggle RulerGapToggle(const SelectionInput& selection);

// The inverted play-cursor line over the selected rows.
class PlayCursorOverlay {
 public:
  // The rows: every selected row of the selection's row range, none when its current row is not
  // selected. Returns the index after the range, 0 when nothing was added; `erase` tells whether
  // a shown line had to be erased first.
  int RebuildRows(const SelectionInput& selection, bool* erase = nullptr);
  const std::vector<int>& Rows() const { return rows_; }
  // The column of a position: trunc(SampleToPixel(position - origin)).
  static int32_t Column(const ViewGeometry& geometry, int64_t position);
  // The single-column rectangles to invert for the drawn position (or column x when not -1).
  std::vector<ViewRect> Draw(const ViewGeometry& geometry, const ViewRect& clip, int32_t x = -1) const;
  // The play position moved: false when it stays in the drawn column, and nothing is drawn.
  bool Move(const ViewGeometry& geometry, int64_t playPosition);

  int64_t drawnPosition = -1;
  bool shown = false;

 private:
  std::vector<int> rows_;
};

// Pane 2: " x%d" from one sample per pixel up, else " x%.2f".
std::string ZoomStatusText(const ViewGeometry& geometry);
// Pane 1: " 44,100Hz 16Bit Stereo"; `word` is the loaded string 20481 or 20482.
std::string FormatStatusText(DWORD rate, int bits, const std::string& word);
// Pane 0 over the header columns: the track label's name without trailing blanks.
std::string TrackLabelStatusText(const std::string& labelName);
