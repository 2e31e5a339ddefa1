// The view's track pane (child 101): the tracks' top bars, marker lanes, waveforms, envelopes and
// marker lines, painted through an off-screen context; the blinking cursor line and the play-cursor
// overlay drawn by inversion over it; the hit code and cursor under the mouse; the context menus;
// and the freeze snapshot that long jobs show meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/kit/offscreen_dc.h"
#include "editor/kit/owner_draw_wnd.h"
#include "editor/viewmodel/small_panes.h"
#include "editor/viewmodel/track_pane_hits.h"
#include "editor/view/waveform_renderer.h"

class CQnMultiTrackView;
struct IEditCommand;

inline constexpr UINT kCommandDeletePoint = 1111;
inline constexpr UINT kCommandDeleteAllPoints = 1112;
inline constexpr UINT kMenuEnvelopePoint = 419;
inline constexpr UINT kCommandEditMarker = 1037;
inline constexpr UINT kCommandDeleteMarker = 1036;

class TrackPane : public OwnerDrawWnd {
 public:
  TrackPane() = default;
  ~TrackPane() override;

  void BindToView(CQnMultiTrackView* view) { view_ = view; }
  CQnMultiTrackView* View() const { return view_; }

  // Paints rectangle r of the client area at once.
  void PaintBuffered(const RECT& r);
  void PaintTracks(HDC dc, const ViewRect& r, const ViewRect& client);
  // 1: hide the cursor line and keep a snapshot of the whole client area, which every paint then
  // shows; 0: drop it and show the line again.
  void RebuildBackBuffer(BOOL freeze);
  bool Frozen() const { return snapshot_ != nullptr; }
  // The area the last WM_PAINT drew.
  const RECT& LastPaint() const { return lastPaint_; }

  // The cursor line.
  void UpdateCursor(BOOL show);
  void ShowPlayCursor(BOOL hide);
  void DrawPlayCursor();
  void RedrawCursor();
  bool CursorLineShown() const { return cursorShown_; }
  bool CursorLineDrawn() const { return cursorDrawn_; }
  int32_t CursorLineX() const { return cursorX_; }

  PlayCursorOverlay& Overlay() { return overlay_; }
  // Inverts the overlay's columns over r on a window context (drawing twice erases).
  void InvertOverlay(HDC dc, const ViewRect& clip);

  int HitTest(int32_t x, int32_t y);
  int PressCode() const { return pressCode_; }
  // The envelope points that Delete Point (all = 0) or Delete All Points (1) removes, at the
  // context point.
  virtual void DeleteEnvelopePoints(BOOL all);
  POINT ContextPoint() const { return contextPoint_; }

  // The top bar's offset drag: follows the pointer from (x, y) until the release, then moves the
  // track (its linked group with it) as one "Track Offset" step.
  void TrackOffsetDrag(int x, int y, int track);
  // One track's offset with its markers, executed: 1 with the command (none for an empty track), 0
  // after a failure it reported.
  LONG OffsetTrack(int track, int64_t delta, IEditCommand** out);
  // The sample pencil at sample `position` of a row: follows the pointer up and down from the
  // sample's point and writes the value as one "Gain" step.
  void TrackSampleDrag(int64_t position, int row);
  LONG SetSampleValue(int row, int64_t position, LONG value);
  const PencilState& Pencil() const { return pencil_; }
  // How far a track's data bar is drawn moved while its group is dragged.
  int64_t DragOffsetOf(int track) const;

  void OnDeletePoint() { DeleteEnvelopePoints(FALSE); }
  void OnDeleteAllPoints() { DeleteEnvelopePoints(TRUE); }
  void OnUpdatePointCommand(CCmdUI* ui);

 protected:
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  void OnMouseMove(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  void OnContextMenu(CWnd* wnd, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void DrawTopBar(HDC dc, const ViewGeometry& g, const ViewRect& r, int track);
  void DrawMarkerLane(HDC dc, const ViewGeometry& g, int track);
  void DrawEnvelopes(HDC dc, const ViewGeometry& g, const ViewRect& r, int track);
  void DrawMarkerLines(HDC dc, const ViewGeometry& g, const ViewRect& r, int track);
  void InvertCursorLine();
  HitProbes Probes(const ViewGeometry& g);
  void PressTopBar(int track, CPoint point);
  // The Set Value dialog for the sample under x of a row.
  void RunSetValue(int row, int32_t x);
  std::vector<int> MovingTracks(int track);
  HRESULT ApplyOffset(const std::vector<int>& tracks, int64_t delta);

  CQnMultiTrackView* view_ = nullptr;
  WaveformRenderer renderer_;
  PlayCursorOverlay overlay_;
  HBITMAP snapshot_ = nullptr;
  // Kept between paints: each paint fills what it copies out.
  OffscreenDC buffer_;
  int pressCode_ = 0;
  int64_t offsetStart_ = 0, offsetCurrent_ = 0;
  int offsetTrack_ = -1;
  std::vector<int> movingTracks_;
  PencilState pencil_;
  POINT contextPoint_{};
  POINT lastMove_{-1, -1};
  RECT lastPaint_{};
  int32_t cursorX_ = 0;
  bool cursorShown_ = false;
  bool cursorDrawn_ = false;
};

// Panes 106 and 112: 0 pixels high in the layout, drawn as a sizing bar and a size grip.
class ResizeBarWnd : public CWnd {
 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  void OnMouseMove(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  bool hover_ = false;
};

class SizeGripWnd : public CWnd {
 protected:
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()
};
