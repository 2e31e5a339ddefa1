// The view's track pane (child 101): the tracks' top bars, marker lanes, waveforms, envelopes and
// marker lines, painted through an off-screen context; the blinking cursor line and the play-cursor
// overlay drawn by inversion over it; the hit code and cursor under the mouse; the context menus;
// and the freeze snapshot that long jobs show meanwhile.
#pragma once

#include <cstdint>

#include "editor/shell/owner_draw_wnd.h"
#include "editor/view/model/small_panes.h"
#include "editor/view/model/track_pane_hits.h"
#include "editor/view/waveform_renderer.h"

class CQnMultiTrackView;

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

  void OnDeletePoint() { DeleteEnvelopePoints(FALSE); }
  void OnDeleteAllPoints() { DeleteEnvelopePoints(TRUE); }
  void OnUpdatePointCommand(CCmdUI* ui);

 protected:
  void OnPaint();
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

  CQnMultiTrackView* view_ = nullptr;
  WaveformRenderer renderer_;
  PlayCursorOverlay overlay_;
  HBITMAP snapshot_ = nullptr;
  int pressCode_ = 0;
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
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()
};
