// What a channel row of the track pane shows, as lists: the background, the no-data areas, the
// selection band, the time grid, the reference lines, one stroke (with its two connectors) or one
// sample point per screen column, and the channel label. The columns come from the engine's peak
// reader, one min/max entry per column and channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/viewmodel/view_geometry.h"

struct ITrack;

// Colour indexes into the skin's colour table; the quarter lines use a system colour.
inline constexpr int kInactiveCaptionTextColour = -19;

int32_t FullScale(int bitsPerSample);
// In 64 bits, held within 32; a magnification or full scale of 0 counts as 1.
int32_t ValueToY(const ViewRect& rect, int64_t value, int magnification, int32_t fullScale);
int32_t YToValue(const ViewRect& rect, int32_t y, int magnification, int32_t fullScale);
int WaveColor(bool silenced, int channel);

PeakFetchPlan PlanPeakFetch(const ViewGeometry& geometry, int track, const ViewRect& clip);

struct StrokeLine {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int colour = 0;
  friend bool operator==(const StrokeLine&, const StrokeLine&) = default;
};

// One screen column: a vertical stroke from (x, y1) to (x, y2) with its connectors to the column
// before, or, at sample-level zoom, a 5 x 5 point centred on (x, y2).
struct WaveColumn {
  int32_t x = 0;
  bool point = false;
  int32_t y1 = 0, y2 = 0;
  int colour = 0;
  StrokeLine toPreviousMinimum;
  bool hasToPreviousMaximum = false;
  StrokeLine toPreviousMaximum;
  friend bool operator==(const WaveColumn&, const WaveColumn&) = default;
};

struct GridLine {
  int32_t x = 0;
  ViewRect area;
  int colour = 0;
};

struct ReferenceLine {
  int32_t y = 0, left = 0, right = 0;
  int colour = 0;
};

struct ChannelLabel {
  bool shown = false;
  std::string text;
  ViewRect rect;  // drawn in skin colour 16, then moved by (-1, -1) in colour 19
};

struct ChannelStrokes {
  int row = 0;      // within the track
  int channel = 0;  // the data channel it shows
  ViewRect area;    // the row inside the clip; everything is clipped to it
  int background = 1;
  ViewRect noDataBefore, noDataAfter;
  bool selected = false;
  int32_t selectionLeft = 0, selectionRight = 0;
  ViewRect selectionFill;
  int selectionColour = 6;
  std::vector<GridLine> grid;
  std::vector<ReferenceLine> reference;
  int waveColour = 2, selectedColour = 1;
  bool selectionPen = false;
  std::vector<WaveColumn> columns;
  ChannelLabel label;
};

// The sample pencil: the global row it draws on (-1 none) and the value it draws.
struct PencilState {
  int row = -1;
  int32_t value = 0;
};

struct TrackStrokes {
  PeakFetchPlan plan;
  HRESULT readResult = S_OK;
  size_t entriesRead = 0;
  std::vector<ChannelStrokes> rows;
};

class WaveformStrokes {
 public:
  // `spanPoints`: the points of the track's envelope span in edit modes 1 and 2.
  WaveformStrokes(const ViewGeometry& geometry, PencilState pencil = {}, int spanPoints = 0)
      : g_(geometry), pencil_(pencil), spanPoints_(spanPoints) {}

  // Every channel row of a track that meets the clip, from one read of its peaks.
  TrackStrokes Track(int track, const ViewRect& clip) const;
  // One channel row from the entries read for the plan.
  ChannelStrokes Channel(int track, const ViewRect& clip, int row, const ViewRect& rowRect, const PeakFetchPlan& plan,
                         const std::vector<PeakEntry>& entries) const;

 private:
  void FillSelection(int track, int row, const ViewRect& area, const ViewRect& rowRect, ChannelStrokes* out) const;
  void AddGrid(const ViewRect& area, const ViewRect& rowRect, std::vector<GridLine>* out) const;
  void AddReferenceLines(const ViewRect& clip, const ViewRect& rowRect, std::vector<ReferenceLine>* out) const;

  const ViewGeometry& g_;
  PencilState pencil_;
  int spanPoints_;
};
