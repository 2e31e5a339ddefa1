// The controller's side of a multitrack view: what the transport needs of the view, answered by the
// program's own CQnMultiTrackView and its document.
#pragma once

#include "editor/tools/transport/transport_links.h"

class CQnMultiTrackView;

// Lets the controller work through the TransportView interface alone, so the program's view and
// the tests' FakeView are interchangeable behind it. The object's only state is the view pointer.
class MultiTrackTransportView final : public TransportView {
 public:
  // Stores the pointer without checking it or taking ownership, so the view has to outlive this
  // object.
  explicit MultiTrackTransportView(CQnMultiTrackView* view) : view_(view) {}
  CQnMultiTrackView* View() const { return view_; }

  EditDocument* Document() override;
  // Hands out a reference rather than a copy: a caller that assigns through it changes the stored
  // word itself, and must not keep the reference longer than that storage lives.
  uint32_t& TransportWord() override;
  std::string DocumentPath() override;
  std::string EditJournalPath() override;
  bool IsBusy() override;
  bool IsTransportIdle() override;
  double SamplesToTime(int64_t samples) override;
  void HideEditCursor() override;
  void StartPlayDisplay() override;
  bool IsPlayTimerRunning() override;
  void KillPlayTimer() override;
  int64_t StoredPlayPosition() override;
  void ClearStoredPlayPosition() override;
  void SetPlayCursor(int64_t position) override;
  void AfterStop() override;
  void SendCommand(UINT id) override;
  void SendKey(UINT key) override;
  void ShowCursorLine(bool show) override;
  void TakeFocus() override;
  void RefreshCursorIfPlaying() override;
  void InvalidateTrackPane() override;
  void SetAutomationRead(bool on) override;
  void SetAutomationWrite(bool on) override;
  bool FirstLoopMarker(int64_t* start, int64_t* end) override;
  LONG FindNearestMarker(int64_t position, LONG direction) override;
  std::vector<int64_t> SelectedTrackBoundaries() override;
  int64_t GetSelectionEnd() override;
  void InvalidateSelectionArea(int64_t first, int64_t last) override;
  void RebuildMixer() override;

 private:
  // Not owned and never reseated here; another view needs another adapter.
  CQnMultiTrackView* view_;
};
