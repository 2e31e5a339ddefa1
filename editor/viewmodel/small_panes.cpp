/*
 * Turns view state into pixel rectangles and short status texts and draws nothing itself. The
 * layout and text functions work from their arguments alone and keep nothing. Only the play-cursor
 * overlay has state: RebuildRows chooses the rows, Move records a new position when its column
 * changes, and Draw combines both into rectangles. Until rows have been built and a position
 * recorded, Draw returns an empty list.
 */
#include "editor/viewmodel/small_panes.h"

#include <cstdio>

#include "editor/viewmodel/view_numbers.h"

OverviewBars LayoutOverview(const ViewRect& client, const ViewGeometry& g) {
  OverviewBars out;
  out.inner = {client.left + 1, client.top + 5, client.right - 2, client.bottom - 2};
  const int64_t length = g.Source().Length();
  if (length <= 0) return out;
  int64_t first = 0, last = 0;
  g.GetVisibleRange(&first, &last);
  const ViewRect& i = out.inner;
  // The visible span is added to the length so that a view starting at the very end of the data
  // still fits. With 100 pixels, length 900 and span 100, the data ends at pixel 90 and a view of
  // 900..1000 ends at 100.
  const double scale = (i.right - i.left) / (static_cast<double>(length) + static_cast<double>(last - first));
  auto at = [&](int64_t p) { return ClampPixel(SaturatingAdd(i.left, TruncToInt64(scale * static_cast<double>(p)))); };
  out.shown = true;
  out.data = {i.left, i.top, at(length), i.bottom};
  out.visible = {at(first), i.top + 2, at(last), i.bottom - 2};
  SampleSpan selection = g.Source().Selection().Ordered();
  const int64_t play = g.State().playPosition;
  if (selection.Empty() && play >= 0) selection = {play, play};
  const int32_t left = at(selection.start);
  // An empty selection, or the play position standing in for it, gets one pixel of width;
  // otherwise it would vanish.
  out.selection = {left, i.top + 1, selection.start == selection.end ? left + 1 : at(selection.end), i.bottom - 1};
  return out;
}

GroupButton LayoutGroupButton(const ViewRect& client, ImageSize image, bool linked, bool pressedAndOver) {
  GroupButton out;
  const int32_t w = image.width / 8;
  out.rect = {client.right - w - 14, client.bottom - 2 - image.height, client.right - 14, client.bottom - 2};
  // Gives cells 0, 2, 4 or 6, so the odd cells of the strip are not used here.
  out.cell = (linked ? 4 : 0) + (pressedAndOver ? 2 : 0);
  return out;
}

RowToggle RulerGapToggle(const SelectionInput& selection) {
  RowToggle out;
  // With all rows already selected, the earlier range comes back in ascending order; otherwise the
  // defaults select everything.
  if (selection.allRows) {
    out.first = std::min(selection.previousAnchor, selection.previousCurrent);
    out.last = std::max(selection.previousAnchor, selection.previousCurrent);
    out.allRows = false;
  }
  return out;
}

int PlayCursorOverlay::RebuildRows(const SelectionInput& selection, bool* erase) {
  if (erase) *erase = false;
  if (!rows_.empty()) {
    // Must be read before the reset below, which would make it false every time.
    if (erase) *erase = shown && drawnPosition >= 0;
    drawnPosition = -1;
    rows_.clear();
  }
  const int first = std::min(selection.anchorRow, selection.currentRow);
  const int last = std::max(selection.anchorRow, selection.currentRow);
  if (!selection.RowSelected(selection.currentRow)) return 0;
  for (int r = first; r <= last; ++r) {
    if (selection.RowSelected(r)) rows_.push_back(r);
  }
  return rows_.empty() ? 0 : last + 1;
}

int32_t PlayCursorOverlay::Column(const ViewGeometry& g, int64_t position) {
  return ClampPixel(TruncToInt64(g.SampleToPixel(SaturatingSub(position, g.State().scrollOrigin))));
}

std::vector<ViewRect> PlayCursorOverlay::Draw(const ViewGeometry& g, const ViewRect& clip, int32_t x) const {
  std::vector<ViewRect> out;
  if (drawnPosition == -1) return out;
  if (x == -1) x = Column(g, drawnPosition);
  for (int row : rows_) {
    const ViewRect r = g.GetChannelRect(row, -1);
    // Summed in 64 bits because Column may already sit at a 32-bit limit.
    const int32_t at = ClampPixel(int64_t{r.left} + x);
    const ViewRect column = ViewRect{at, r.top, ClampPixel(int64_t{at} + 1), r.bottom}.Intersect(clip);
    if (!column.Empty()) out.push_back(column);
  }
  return out;
}

bool PlayCursorOverlay::Move(const ViewGeometry& g, int64_t playPosition) {
  if (!shown || playPosition < 0) return false;
  // The old position stays recorded here, so small steps add up until they reach another column.
  if (drawnPosition >= 0 && Column(g, playPosition) == Column(g, drawnPosition)) return false;
  drawnPosition = playPosition;
  return true;
}

std::string ZoomStatusText(const ViewGeometry& g) {
  const double z = g.GetZoom();
  char text[64];
  if (z >= 1) {
    std::snprintf(text, sizeof(text), " x%lld", static_cast<long long>(TruncToInt64(z)));
  } else {
    std::snprintf(text, sizeof(text), " x%.2f", z);
  }
  return text;
}

std::string FormatStatusText(DWORD rate, int bits, const std::string& word) {
  char text[64];
  if (rate >= 1000) {
    // The padding keeps the zeros of the lower group: 8000 gives " 8,000Hz".
    std::snprintf(text, sizeof(text), " %u,%03uHz %dBit", rate / 1000, rate % 1000, bits);
  } else {
    std::snprintf(text, sizeof(text), " %uHz %dBit", rate, bits);
  }
  return std::string(text) + " " + word;
}

std::string TrackLabelStatusText(const std::string& name) {
  const size_t end = name.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}
