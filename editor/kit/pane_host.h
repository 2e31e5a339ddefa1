// What the multitrack view's time ruler, track header pane and track scale pane (and the control
// edit session the scale pane owns) ask of the view, its track pane, its envelope editors, its
// marker drawing and dragging and its track properties dialog. The view implements it; tests stand
// in for it. Every rectangle and point is in the track pane's client coordinates: the ruler shares
// the track pane's x, the header and scale panes share its y.
#pragma once

#include <cstdint>
#include <memory>

#include "kernel/types.h"
#include "ui/gdi.h"

class CQnMultiTrackDoc;
class CWnd;
struct IEditCommand;
struct IEditCommandList;

// One envelope of one track, loaded for editing; the control edit session writes points through it.
// Every command it hands out has already been executed.
class PaneEnvelopeEditor {
 public:
  virtual ~PaneEnvelopeEditor() = default;
  // Envelope `type` (0 volume, 1 left-right pan, 2 front-rear pan) of the track over [start, end].
  virtual void Load(int track, int type, int64_t start, int64_t end) = 0;
  // Inserts a point at the position or sets the value of the one there: 1 with the command (counted),
  // 0 when nothing changed or it failed. The front-rear value is given unnegated.
  virtual LONG Commit(int64_t position, float value, IEditCommand** command) = 0;
  virtual void SetHotPoint(int64_t position) = 0;
  virtual void ClearHotPoint() = 0;
  // Removes the points the play position passed since the hot point, each removal added to the group
  // when there is one; 0 on a failure.
  virtual LONG EditPoints(int64_t position, IEditCommandList* group) = 0;
};

class PaneHost {
 public:
  virtual ~PaneHost() = default;

  virtual CQnMultiTrackDoc* GetDocument() = 0;

  // ---- the view: scales and conversions ----
  // Samples per pixel (the raw 64-bit zoom / 64; the raw value itself with `raw`); -1 while no zoom is set.
  virtual double GetZoom(BOOL raw = FALSE) = 0;
  virtual double SampleToPixel(int64_t offset) = 0;
  // zoom × pixels, truncated.
  virtual int64_t PixelToSample(double pixels) = 0;
  // In 1/10000 s; 0 while the sample rate is 0.
  virtual double SamplesToTime(int64_t samples) = 0;
  virtual double TimeToPixel(double time) = 0;
  // The absolute sample position under a track-pane x: -1 left of the track area, clamped at its right.
  virtual int64_t XToSample(int x) = 0;

  // ---- the view's state ----
  virtual int64_t GetScrollOrigin() = 0;
  // -1 while none.
  virtual int64_t GetPlayPosition() = 0;
  virtual int64_t GetEditCursor() = 0;
  virtual BOOL IsBusy() = 0;
  virtual BOOL IsCursorShown() = 0;
  // Snapped down to a zoom multiple and redrawn in the time ruler; -1 clears it.
  virtual void SetEditCursor(int64_t position) = 0;
  // The end of the ordered selection; negative when there is none.
  virtual int64_t GetSelectionEnd() = 0;

  // ---- the view's rows ----
  // A track's channel rows; -1 the track area of all rows.
  virtual RECT GetTrackRowsRect(int track) = 0;
  // channel -1: the global channel row `track`; else channel `channel` of track `track`.
  virtual RECT GetChannelRect(int track, int channel) = 0;
  // The track of the channel row under y; -1 for none (with `strict`, also below the last row).
  virtual int TrackFromY(int y, BOOL strict) = 0;
  virtual int GetFirstVisibleRow() = 0;
  virtual void UpdateVertScrollBar() = 0;

  // ---- the view's transport and mouse ----
  virtual BOOL IsTransportIdle() = 0;
  virtual BOOL IsControllerPaused() = 0;
  // Status pane 0 shows the track's name; -1 clears it.
  virtual void ShowTrackLabelTip(int track) = 0;
  // A press on a track's row of the header or scale pane, in that pane's client coordinates:
  // selection and drag of the track.
  virtual void OnTrackLButtonDown(int x, int y) = 0;
  // The hot marker is a section or the loop and the cursor is a sizing or up-arrow cursor.
  virtual BOOL IsOverMarkerEdge() = 0;
  virtual void RefreshMixerMeters() = 0;
  // The selection tool's press on `window` (the time ruler): selects by dragging.
  virtual void OnSelectionLButtonDown(CWnd* window, int x, int y, UINT flags) = 0;

  // ---- the track pane ----
  // Recomputes the edit cursor line from the selection and shows (1) or hides (0) it.
  virtual void UpdateCursor(BOOL show) = 0;
  virtual void ShowPlayCursor(BOOL show) = 0;
  virtual void PaintBuffered(const RECT& rect) = 0;
  // The sample value of a channel row at a position; 0 when the track cannot say.
  virtual LONG GetChannelValue(int row, int64_t position) = 0;

  // ---- envelopes, markers and the track properties dialog ----
  virtual std::unique_ptr<PaneEnvelopeEditor> CreateEnvelopeEditor() = 0;
  // 1 when a marker flag of a track row (-1: the ruler row, in the ruler's coordinates) is at the point.
  virtual LONG MarkerHitTest(int row, int x, int y) = 0;
  virtual void DrawMarkerLabels(HDC dc, int row) = 0;
  // How many labels DrawMarkerLabels draws for the row now; -1 when the host cannot say.
  virtual int MarkerLabelCount(int row) = 0;
  // The capture loop that moves the marker under the point, or its edge.
  virtual void TrackMarkerDrag(int x, int y) = 0;
  virtual void OnMarkerTrackClick(CWnd* window, LONG markerId, int x, int y, UINT flags) = 0;
  virtual LONG GetHotMarker() = 0;
  // The modal track properties dialog for a track; returns when it closed.
  virtual void RunTrackPropertiesDialog(int track) = 0;
};
