// What the transport controller needs of the multitrack view it serves, of the program around it, of
// the mixer window and of the recording device's system mixer. Each is a small abstract class, so
// that the controller reaches nothing else and the tests can stand in for what has no window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/types.h"

class EditDocument;

// The transport-state word: bit 0 loop, 1 playing (also while recording), 2 paused, 3 recording,
// 4 record while playing, 7 (the view's) nothing to play at the selection.
namespace transport_word {
inline constexpr uint32_t kLoop = 1, kPlaying = 2, kPaused = 4, kRecording = 8, kRecordWhilePlaying = 16,
                          kNothingToPlay = 128;
inline void SetPlaying(uint32_t& w) { w = (w | kPlaying) & ~kPaused; }
inline void ClearRun(uint32_t& w) { w &= ~(kPlaying | kPaused | kRecording); }
inline void SetRecording(uint32_t& w) { w |= kPlaying | kPaused | kRecording; }
inline void SetPaused(uint32_t& w, bool on) { w = on ? (w | kPaused) : (w & ~kPaused); }
}  // namespace transport_word

// The bound multitrack view.
class TransportView {
 public:
  virtual ~TransportView() = default;
  virtual EditDocument* Document() = 0;
  // The view's own transport-state word.
  virtual uint32_t& TransportWord() = 0;
  // The document's path and its edit journal's path, for the recording journal.
  virtual std::string DocumentPath() = 0;
  virtual std::string EditJournalPath() = 0;
  // The view refuses input while it works (file drops, long commands).
  virtual bool IsBusy() = 0;
  virtual bool IsTransportIdle() = 0;
  // Samples to units of 0.1 ms at the document's rate.
  virtual double SamplesToTime(int64_t samples) = 0;
  virtual void HideEditCursor() = 0;
  virtual void StartPlayDisplay() = 0;
  virtual bool IsPlayTimerRunning() = 0;
  virtual void KillPlayTimer() = 0;
  // The play position kept after a stop, -1 while none.
  virtual int64_t StoredPlayPosition() = 0;
  virtual void ClearStoredPlayPosition() = 0;
  // Moves the cursors there (the selection start for -1) and brings it into view.
  virtual void SetPlayCursor(int64_t position) = 0;
  // After a stop: scroll bars, a repaint, and the tool windows resynchronised.
  virtual void AfterStop() = 0;
  virtual void SendCommand(UINT id) = 0;
  virtual void SendKey(UINT key) = 0;
  virtual void ShowCursorLine(bool show) = 0;
  virtual void TakeFocus() = 0;
  virtual void RefreshCursorIfPlaying() = 0;
  virtual void InvalidateTrackPane() = 0;
  virtual void SetAutomationRead(bool on) = 0;
  virtual void SetAutomationWrite(bool on) = 0;
  // Markers: the first live loop marker in collection order; the nearest marker id (-1 none).
  virtual bool FirstLoopMarker(int64_t* start, int64_t* end) = 0;
  virtual LONG FindNearestMarker(int64_t position, LONG direction) = 0;
  // The data start and end of every selected track.
  virtual std::vector<int64_t> SelectedTrackBoundaries() = 0;
  virtual int64_t GetSelectionEnd() = 0;
  virtual void InvalidateSelectionArea(int64_t first, int64_t last) = 0;
  virtual void RebuildMixer() = 0;
};

// The mixer window, as far as the controller drives it.
class TransportMixer {
 public:
  virtual ~TransportMixer() = default;
  virtual void Refresh() = 0;
  virtual void StartMeterTimer() = 0;
  virtual void SetInputLevel(int level) = 0;
  virtual void UpdateInputStrip() = 0;
};

// The system mixer of the recording device: its recording sources (the first selected one is the
// source) and their volume controls.
class RecordSourceMixer {
 public:
  virtual ~RecordSourceMixer() = default;
  struct Control {
    DWORD id;
    std::string lineName;
  };
  // The source names and which are selected.
  virtual bool GetSources(std::vector<std::string>* names, std::vector<bool>* selected) = 0;
  virtual bool GetVolumeControls(std::vector<Control>* controls) = 0;
  virtual bool ReadControl(DWORD id, DWORD* value) = 0;
  virtual bool WriteControl(DWORD id, DWORD value) = 0;
};

// The program around the controller: application flags, the main frame's windows, messages.
class TransportShell {
 public:
  virtual ~TransportShell() = default;
  virtual bool GetAutomationRead() = 0;
  virtual bool GetAutomationWrite() = 0;
  virtual void ReportError(HRESULT code) = 0;
  // The Selection Control and Marker List windows.
  virtual void EnableEditWindows(bool enable) = 0;
  // Every document's views and the effect launcher.
  virtual void RefreshAllViews() = 0;
  virtual bool IsMidiInUse() = 0;
  virtual void MidiSend(int element, bool on) = 0;
  // None until the mixer window exists.
  virtual TransportMixer* Mixer() = 0;
  virtual bool IsAsioInUse() = 0;
  virtual void RefreshAnalysis() = 0;
  virtual HWND MainWindow() = 0;
  // The system mixer of the recording device named by the settings (the default one when none is
  // named or found), reporting its changes to `notify`; none when it has no wave-in destination.
  virtual std::unique_ptr<RecordSourceMixer> OpenRecordMixer(HWND notify) = 0;
  virtual std::string LoadText(UINT id) = 0;
};
