// The multitrack view's geometry for one track-pane client size: the time and amplitude scales,
// the conversions between samples, time and pixels, the row heights and pitches, every rectangle
// of a track, and the spans that a repaint covers. Pane coordinates; the track area R is
// TrackRowsRect(-1).
#pragma once

#include <cstdint>
#include <vector>

#include "editor/viewmodel/channel_rows.h"
#include "editor/viewmodel/view_inputs.h"
#include "editor/viewmodel/view_state.h"

// A 64-bit pixel position held within the 32-bit drawing range.
int32_t ClampPixel(int64_t x);
int32_t ClampPixel(double x);

class ViewGeometry {
 public:
  ViewGeometry(const ViewSource& source, const ViewState& state, int32_t paneWidth, int32_t paneHeight);

  const ViewSource& Source() const { return source_; }
  const ViewState& State() const { return state_; }
  int32_t PaneWidth() const { return width_; }
  int32_t PaneHeight() const { return height_; }

  // Samples per pixel; the raw zoom itself with `raw`. 0 while the raw zoom is not set (below 1).
  double GetZoom(bool raw = false) const;
  bool HasZoom() const { return state_.rawZoom >= 1; }
  double GetAmplitudeScale() const { return AmplitudeZoom() * 0.25; }
  // The amplitude zoom in use: -1 reads as 4, and it stays within 1..16.
  int AmplitudeZoom() const;

  double SampleToPixel(int64_t n) const;
  int64_t PixelToSample(double x) const;
  double SamplesToTime(int64_t n) const;
  int64_t TimeToSamples(double t) const;
  double PixelsToTime(int64_t x) const;
  int64_t TimeToPixels(double t) const;
  double TimeToPixel(double t) const;
  int64_t PixelsToSamplesByTime(int64_t x) const { return TimeToSamples(PixelsToTime(x)); }
  int64_t SamplesToPixelsByTime(int64_t n) const { return TimeToPixels(SamplesToTime(n)); }
  // -1 left of the track area; else the sample under x, taken at the area's right edge beyond it.
  int64_t XToSample(int32_t x) const;
  // Returns last - first.
  int64_t GetVisibleRange(int64_t* first, int64_t* last) const;
  // The pane x of a sample position: R.left + trunc(SampleToPixel(p - origin)).
  int32_t PixelX(int64_t position) const;

  // Row arithmetic over the tracks' channel counts (channel_rows.h).
  const TrackChannelCounts& Channels() const { return channels_; }
  int RowCount() const { return rowCount_; }
  // 1 for a track that does not exist.
  int TrackChannels(int track) const;
  int GetChannelRow(int track, int channel) const { return ChannelRowOf(channels_, track, channel); }
  int FirstChannelRowOfTrack(int track, bool last) const { return ::FirstChannelRowOfTrack(channels_, track, last); }
  int TrackFromChannelRow(int row, bool extend) const { return ::TrackFromChannelRow(channels_, row, extend); }
  int FirstVisibleRow() const { return static_cast<int>(state_.vertical.position); }
  // The track of the first visible row (a track without rows standing there included).
  int FirstVisibleTrack() const;

  int GetRowHeight(int track) const;
  int GetChannelRowHeight(int row) const { return GetRowHeight(TrackFromChannelRow(row, true)); }
  int GetTrackTopBarHeight() const { return 8; }
  int GetMarkerLaneHeight() const;
  int GetSpectrumHeight() const;
  int GetRowPitch(int row) const;
  // The pixels a track takes: top bar, marker lane, rows with their lines, one more pixel.
  int64_t TrackHeight(int track) const;

  ViewRect ClientRect() const { return {0, 0, width_ - 1, height_}; }
  ViewRect GetTrackRect(int track) const;
  ViewRect GetVisibleTrackRect(int track) const;
  ViewRect GetVisibleRowsRect() const;
  ViewRect GetTrackTopBarRect(int track) const;
  ViewRect GetMarkerLaneRect(int track) const;
  ViewRect GetTrackRowsRect(int track) const;
  ViewRect GetSpectrumRect(int track) const;
  // b = -1: the global row a; else channel b of track a.
  ViewRect GetChannelRect(int a, int b) const;
  // -1 above the visible rows; below the last: -1 when strict, else the track count.
  int TrackFromY(int32_t y, bool strict) const;
  int ChannelRowFromY(int32_t y, bool withHeader) const;

  // What a repaint of a sample span covers: the track pane's rectangle and the time ruler's
  // columns (the ruler's full height less a pixel at top and bottom).
  struct Repaint {
    ViewRect pane;
    int32_t rulerLeft = 0, rulerRight = 0;
  };
  Repaint InvalidateRange(int64_t start, int64_t end, int firstRow, int lastRow) const;
  Repaint InvalidateTrackRange(int64_t start, int64_t end, int firstTrack, int lastTrack) const;
  // The selected range of one track's rows, -1 all visible rows; nothing without a range.
  Repaint InvalidateSelection(int track) const;

 private:
  // Document y of a track's top, from the first track's top.
  int64_t TrackY(int track) const;
  // Document y of the first visible band.
  int64_t OriginY() const;
  int64_t TrackTop(int track) const { return TrackY(track) - OriginY(); }


  const ViewSource& source_;
  const ViewState& state_;
  int32_t width_, height_;
  TrackChannelCounts channels_;
  int rowCount_ = 0;
  std::vector<int64_t> trackY_;  // trackY_[t] for t in [0, count]
};

// The 15 panes of the view, by control id 101..115, for a view client size and the shown panes.
struct PaneLayout {
  ViewRect panes[15];
  const ViewRect& Pane(int id) const { return panes[id - 101]; }
};
PaneLayout RecalcLayout(int32_t width, int32_t height, bool timeRuler, bool trackHeader, bool videoTrack,
                        ImageSize viewTopLeft, ImageSize viewRuler2, ImageSize naviBackground);
