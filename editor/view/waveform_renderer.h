// Draws the model's stroke lists of a track's channel rows into a device context: backgrounds, the
// selection band, the grid, the reference lines, the strokes or sample points and the channel
// labels. One renderer per track pane; the model reads each track's peaks once per paint.
#pragma once

#include <set>

#include "editor/viewmodel/waveform_strokes.h"
#include "ui/gdi.h"

inline constexpr UINT kStringAllocationFailed = 20376;  // "Failed to allocate memory."
inline constexpr int kChannelLabelFont = 8;

class WaveformRenderer {
 public:
  // Draws every channel row of the track that meets the clip. False when the peak entries could
  // not be held; the rows then keep the pane's background.
  bool DrawTrack(HDC dc, const ViewGeometry& geometry, int track, const ViewRect& clip, PencilState pencil = {},
                 int spanPoints = 0);
  void DrawChannel(HDC dc, const ViewRect& clip, const ChannelStrokes& row);

  // The allocation failure box shows once, and again only after a paint has succeeded.
  bool FailureShown() const { return failureShown_; }

 private:
  // A track's peaks that could not be read (a data file cut short under it): told once, and
  // again only after that track has read.
  void ReportReadFailure(int track, HRESULT result);

  bool failureShown_ = false;
  std::set<int> readFailures_;
};

// Solid fills and lines in skin colours; a negative index is a system colour.
COLORREF ViewColour(int index);
void FillSolid(HDC dc, const ViewRect& rect, COLORREF colour);
// A 1-pixel line from (x1, y1) to (x2, y2), the end point drawn too when `withEnd`.
void SolidLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour);
RECT ToRect(const ViewRect& rect);
