// The column left of the multitrack view's track area: per track a header row as tall as the
// track's rows, with its number, its name and the mute, solo, record, information, split, mix and
// stretch buttons. Buttons act on release over the pressed button; a double click on the name
// renames the track as one undoable step; elsewhere a press selects the track. The element layout
// and the cells the buttons show are computed without a window.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "editor/kit/owner_draw_wnd.h"
#include "editor/kit/pane_host.h"

// Element codes.
inline constexpr int kHeaderStretch = -7;
inline constexpr int kHeaderNumber = -1;
inline constexpr int kHeaderMute = -2;
inline constexpr int kHeaderSolo = -3;
inline constexpr int kHeaderRecord = -4;
inline constexpr int kHeaderInfo = -5;
inline constexpr int kHeaderSplit = -6;
inline constexpr int kHeaderName = -8;
inline constexpr int kHeaderMix = -9;
// No element under the point, and an element that may not act now.
inline constexpr int kHeaderNone = 1;
inline constexpr int kHeaderRefused = -100;
inline constexpr UINT kStringProperties = 21026;

class CQnMultiTrackDoc;
// Renames a track as one "Properties" step of the document's edit history; false when nothing was done.
bool RenameDocumentTrack(CQnMultiTrackDoc* document, int track, const std::string& name);

struct HeaderElement {
  int code;
  int image;
  int hitCells;
  POINT position;
  UINT tip;  // 0: none
};
inline constexpr int kHeaderElementCount = 9;
inline constexpr std::array<HeaderElement, kHeaderElementCount> kHeaderElements{{
    {kHeaderStretch, 102, 2, {5, 5}, 22013},
    {kHeaderNumber, 12, 1, {11, 6}, 0},
    {kHeaderMute, 8, 8, {93, 5}, 22014},
    {kHeaderSolo, 9, 8, {113, 5}, 22015},
    {kHeaderRecord, 10, 8, {133, 5}, 22016},
    {kHeaderInfo, 14, 4, {133, 42}, 22017},
    {kHeaderSplit, 15, 4, {34, 42}, 22018},
    {kHeaderName, 13, 1, {11, 25}, 0},
    {kHeaderMix, 16, 4, {7, 42}, 22027},
}};
// The table's index of an element code, -1 for none.
int HeaderElementIndex(int code);

// The elements' top-left corners in a row of `rowHeight` pixels, in table order; the elements at
// y = 42 get y = -1 (hidden) where they would reach the row's bottom. `imageHeights` in table order.
std::array<POINT, kHeaderElementCount> LayoutHeaderElements(int rowHeight, const std::array<int, kHeaderElementCount>& imageHeights);

// What a button's cell depends on.
struct HeaderTrackState {
  bool muted = false, soloed = false, armed = false, stretched = false;
  int channels = 1;
  int64_t length = 0;
  bool busy = false;
  int trackCount = 1;
  bool infoOpen = false;  // the information dialog of this row is open
};
// The cell of a button's image to draw.
int HeaderCell(int code, const HeaderTrackState& state, bool pressed);

// A name cut to at most 255 bytes without splitting a character.
std::string CutTrackName(const std::string& name);

class TrackHeaderPane : public OwnerDrawWnd {
 public:
  TrackHeaderPane() = default;

  // Takes the parent view as the pane host (or `host`), makes the tips window and activates it.
  void Attach(PaneHost* host = nullptr);
  // The header row: the client width, the track's top, its bottom - 1.
  RECT GetRowRect(int track);
  std::array<POINT, kHeaderElementCount> GetElementLayout(int track);
  // The element under a point of a track's row; kHeaderNone on none; 0 for no track or a busy view.
  int HitTest(POINT point, int track, RECT* rect);
  // The code when the element may act now, else kHeaderRefused.
  int CheckElement(int code, int track);
  HeaderTrackState StateOf(int track);

  // Renames a track through a "changeproperty" step; false when nothing was recorded.
  bool RenameTrack(int track, const std::string& name);

  PaneHost* Host() const { return host_; }
  int PressedCode() const { return pressedCode_; }
  int PressedRow() const { return pressedRow_; }
  int CaptureFlags() const { return captureFlags_; }
  int LastTip() const { return lastTip_; }

 protected:
  // The "Set Track Label" dialog: true after OK, with the text typed.
  virtual bool AskTrackName(std::string& name);

  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  LRESULT OnCancelMode(WPARAM wParam, LPARAM lParam);

 private:
  void DrawRow(HDC dc, int track);
  void RepaintRow(int track);
  void Act(int code, int track, UINT flags);
  CQnMultiTrackDoc* Document() const;
  int TrackCount() const;

  PaneHost* host_ = nullptr;
  int pressedCode_ = 0;
  int pressedRow_ = -1;
  int captureFlags_ = 0;
  int infoRow_ = -1;
  int lastTip_ = 0;

  DECLARE_MESSAGE_MAP()
};
