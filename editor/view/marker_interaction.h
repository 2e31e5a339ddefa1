// What the view does with the document's markers under the mouse: the edge under a point, the
// modal move of a marker from the time ruler or a track's marker lane, the selection of a
// marker's range and the active-marker rule. The collection keeps the hit marker, its edge and the
// active marker; this companion works the windows.
#pragma once

#include <cstdint>

#include "editor/viewmodel/marker_layout.h"
#include "ui/framework/wnd.h"

class CQnMultiTrackView;
class MarkerCollection;

inline constexpr UINT kStringCue = 21018;  // "Cue"

class MarkerInteraction {
 public:
  explicit MarkerInteraction(CQnMultiTrackView* view) : view_(view) {}

  // 1 when an edge of a marker of the track (-1: the ruler's markers) lies under x.
  int HitTest(int track, int32_t x);
  // Moves the hit marker from a press at (x, y) in `window` (the ruler or the track pane) until the
  // button's release; Esc or the loss of the capture puts it back. A press that does not move it
  // opens the read-only label popup.
  void TrackMarkerDrag(HWND window, int32_t x, int32_t y);
  void SelectMarkerRange(LONG id, bool scroll);
  // A press on an edge of the active marker `id`: the selection tool's press runs to its release,
  // then the marker takes the selected range as one "Cue" step; an empty range lets it go.
  void OnTrackClick(CWnd* window, LONG id, int x, int y, UINT flags);
  // The active marker while the selection still fits it, else 0 (and the active id is cleared).
  LONG GetHotMarker();

 private:
  MarkerCollection* Markers() const;
  // The marker's track index, -1 for all tracks.
  int TrackIndexOf(const MarkerRecord& record) const;
  void RepaintFlag(HWND window, const MarkerRecord& record);

  CQnMultiTrackView* view_;
};
