// The narrow column between the track header and the track area: per track a scale with ticks
// per channel row and, when envelopes are shown, their scale labels; on the view's request the
// sample value of a channel row at the play position or edit cursor. It owns the view's control
// edit session. The readout texts are computed without a window.
#pragma once

#include <string>

#include "editor/kit/owner_draw_wnd.h"
#include "editor/kit/pane_host.h"
#include "editor/view/control_edit_session.h"

// Readout modes: the 0xF00 bits of the view's unit word.
inline constexpr UINT kReadoutPercent = 0x100;
inline constexpr UINT kReadoutDecimal = 0x200;
inline constexpr UINT kReadoutHex = 0x400;
inline constexpr UINT kReadoutDecibel = 0x800;
inline constexpr UINT kStringMinusInfinity = 20204;

struct ReadoutScale {
  UINT mode = kReadoutPercent;
  int bits = 16;
  LONG half = 32768;  // 2^(bits - 1)
  LONG full = 65535;  // 2^bits - 1
  bool signedDisplay = true;
};
// The mode and scale for a unit word and the document's bits: float documents read decimal and
// hexadecimal as percent, on the 16-bit range.
ReadoutScale MakeReadoutScale(UINT unitWord, int documentBits, bool signedDisplay);
// The readout of a sample value; `minusInfinity` is the text of a zero level in decibels.
// Values beyond the scale's range read as its ends.
std::string FormatReadout(const ReadoutScale& scale, int64_t value, const std::string& minusInfinity);
// The text whose size the readout gets.
std::string ReadoutMeasureText(const ReadoutScale& scale);

class TrackScalePane : public OwnerDrawWnd {
 public:
  TrackScalePane() = default;
  ~TrackScalePane() override;

  // Takes the parent view as the pane host (or `host`), attaches the edit session, measures the readout.
  void Attach(PaneHost* host = nullptr);
  // Signedness: -1 signed, 1 offset by half the range, 0 keeps it.
  void SetDisplayMode(UINT unitWord, int signedness);
  // The signed-display flag.
  BOOL GetReadoutScale(LONG* half, LONG* full) const;
  // The text the readout shows now for a channel row (empty outside the track's material).
  std::string ReadoutText(int row);
  void DrawValueReadout(HDC dc, int row);
  RECT GetRowRect(int track);
  int GetScaleSplit() const { return readout_.cx + 10; }

  ControlEditSession& Session() { return session_; }
  const ReadoutScale& Scale() const { return scale_; }
  SIZE ReadoutSize() const { return readout_; }
  PaneHost* Host() const { return host_; }

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);

 private:
  void DrawRow(HDC dc, int track);
  void MeasureReadout();
  CQnMultiTrackDoc* Document() const;
  int TrackCount() const;

  PaneHost* host_ = nullptr;
  ControlEditSession session_;
  ReadoutScale scale_;
  SIZE readout_{0, 0};

  DECLARE_MESSAGE_MAP()
};
