// The selection of one multitrack document: a time range in samples and a set of selected channel
// rows. It keeps the engine's copy of the selection (IMultiTrackSelection and the tracks' channel
// masks) in step and refreshes the windows that show it. Rows come from the document's track
// channel counts, so the selection works without a view.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/document/edit_host.h"
#include "editor/viewmodel/channel_rows.h"

class CQnMultiTrackDoc;
class MultiTrackViewLink;
class MainFrameLink;

inline constexpr HRESULT VS_E_TRACK_OUT_OF_RANGE = static_cast<HRESULT>(0x83E80001u);
inline constexpr HRESULT VS_E_NO_DOCUMENT = static_cast<HRESULT>(0x83E80004u);
// The channel mask of a track whose channels are all selected.
inline constexpr LONG kAllChannelsMask = static_cast<LONG>(0x80000000u);
// MIDI controller elements of the 16 track-select lights.
inline constexpr int kMidiFirstTrackLight = 21;
inline constexpr int kMidiTrackLights = 16;

class WaveEditTool : public EditSelection {
 public:
  WaveEditTool() = default;
  WaveEditTool(const WaveEditTool&) = delete;
  WaveEditTool& operator=(const WaveEditTool&) = delete;
  virtual ~WaveEditTool() = default;
  // The mouse selection and drag-and-drop of the view; nothing here.
  virtual void TrackSelectionDrag() {}

  // 0x83E80004 for no document, nothing bound.
  HRESULT Attach(CQnMultiTrackDoc* document);

  LONG GetSelection(int64_t* start, int64_t* end) override;
  LONG GetOrderedSelection(int64_t* start, int64_t* end) override;
  LONG HasSelection() override { return start_ != end_ ? 1 : 0; }
  // Stores the smaller end in `orderedStart`; the absolute length.
  int64_t GetSelectionLength(int64_t* orderedStart);
  void SetSelection(int64_t start, int64_t end, LONG force) override;
  // The Selection Control, the Controller and the overview show the selection as it is now. An
  // edit that a worker thread runs sets the selection there: the windows are then told on the
  // user-interface thread, through the view.
  void RefreshSelectionWindows();
  // -1: the current row and the range's end; otherwise the anchor row and the range's start.
  void CollapseSelection(int which);
  void SelectChannelRows(int first, int last, int keepFlags);
  HRESULT SelectTrack(LONG track, LONG value) override;
  BOOL IsChannelRowSelected(int row) const;
  LONG IsTrackSelected(LONG track) override;
  BOOL IsTrackChannelSelected(LONG track, int channel);
  LONG CountSelectedChannels() override;
  BOOL AreAllRowsSelected() override;
  BOOL GetRows(int* anchor, int* current) const;
  BOOL GetRowRange(int* first, int* last) const;
  void GetPreviousRows(int* anchor, int* current) const;
  int SyncRowCount();
  HRESULT PushRange(int64_t start, int64_t end);
  HRESULT PushTrackSelection(LONG track) override;
  void InvalidateChangedArea();
  int64_t GetPlayPosition() override;

  // The view's mouse operation: while suspended the engine keeps its copy.
  void SetSuspended(BOOL on) { suspended_ = on; }
  BOOL IsSuspended() const { return suspended_; }
  void SetAllRows(BOOL on) { allRows_ = on; }
  BOOL GetAllRows() const { return allRows_; }
  int RowFlagCount() const { return static_cast<int>(rowFlags_.size()); }

  // Built by the view's mouse operation.
  int dropZone = 0;
  BOOL fromRuler = FALSE;

 private:
  TrackChannelCounts Channels() const;
  // Over counts taken once, so that a pass over every track stays linear.
  bool TrackSelectedIn(const TrackChannelCounts& channels, LONG track) const;
  bool ChannelSelectedIn(const TrackChannelCounts& channels, LONG track, int channel) const;
  MultiTrackViewLink* View() const;
  MainFrameLink* MainFrame() const;
  void UpdateMidiLights(const TrackChannelCounts& channels);

  BOOL suspended_ = FALSE;
  BOOL allRows_ = FALSE;
  std::vector<int> rowFlags_;
  int64_t previousStart_ = -1, previousEnd_ = -1;
  int previousAnchor_ = -1, previousCurrent_ = -1;
  int64_t start_ = 0, end_ = 0;
  int anchor_ = 0, current_ = 0;
  CQnMultiTrackDoc* document_ = nullptr;
};
