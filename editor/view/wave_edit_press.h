// The selection tool's mouse half over one view: a left press in the track pane or the time ruler
// places the cursor, extends or resizes the selection, picks rows by the pressed channel's zone, or
// drags the selected audio to another place, into another open document or into a new one. Each
// press runs to its release in its own capture loop.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/framework/wnd.h"

class CQnMultiTrackView;
class CQnMultiTrackDoc;
class WaveEditTool;

// The drag of selected audio, one at a time for the whole program.
struct WaveDragState {
  std::vector<int> rows;  // the rows selected at the press, ascending
  int pressedIndex = -1;  // the pressed row's place in `rows`
  int pressedRow = -1;
  int targetRow = 0;
  // -1: nothing to drop; while dragging from the target's scroll origin; at the drop absolute.
  int64_t dropPosition = -1;
};
WaveDragState& SharedWaveDrag();

inline constexpr UINT kStringGenerate = 21030;
inline constexpr UINT kCommandRefreshAfterDrop = 57637;

class WaveEditPress {
 public:
  explicit WaveEditPress(CQnMultiTrackView* view);

  // The whole press to its release; `window` is the view's track pane or time ruler and (x, y) in
  // its client coordinates.
  int OnLButtonDown(CWnd* window, int x, int y, UINT flags);
  // Follows the pointer from (x, y) until the release: the range from the press, the rows under the
  // pointer unless `keepRows`; scrolls at the edges, Alt snaps to the ruler's ticks.
  int TrackSelectionDrag(CWnd* window, int x, int y, bool keepRows);
  // The drop zone of a press in the track pane into the tool.
  void HitTestDropZone(int x, int y);

  // ---- the wave drag (track_wave_drag.cpp) ----
  // One pass in `target`: nonzero to go on in `*next` (none: back in the source view).
  int TrackWaveDrag(CQnMultiTrackView* target, CQnMultiTrackView** next, int x, int y);
  // The drop marks in `target` at the drag state's position.
  void DrawDropMarks(CQnMultiTrackView* target);
  // Copies the dragged audio into `target`, or into a new document without one.
  HRESULT ExecuteDrop(CQnMultiTrackView* target);

 private:
  enum class PressCursor { kOther, kCross, kSizeWestEast };
  PressCursor CursorAt(bool ruler, int x, int y);
  int RowAt(bool ruler, int y);
  int64_t SampleAt(CQnMultiTrackView* view, int x, bool withOffset);
  // Runs the drag from view to view; the view where it ended, none for a new document.
  CQnMultiTrackView* RunWaveDrag(int x, int y, bool* intoNew);
  // The marks' column in the target's pane, and its repaint.
  int32_t DropMarkX(CQnMultiTrackView* target);
  void EraseDropMarks(CQnMultiTrackView* target, int32_t x);
  void FinishPlayback();

  CQnMultiTrackView* view_;
  CQnMultiTrackDoc* document_;
  WaveEditTool* tool_;
  int64_t pressPosition_ = 0;
  int pressRow_ = -1;
  // The last wave drag pass ended over the main window outside every document.
  bool intoNew_ = false;
};
