// What the control surface's input does: each short message becomes an element of the surface
// and runs its transport, mixer or track action. The targets are behind an interface so that
// the dispatch runs without windows; the main frame supplies the real ones.
#pragma once

#include <vector>

#include "editor/kit/controller_port.h"
#include "kernel/errors.h"

class ControllerTargets {
 public:
  virtual ~ControllerTargets() = default;

  // ---- the guards ----
  virtual bool InModalState() = 0;
  // A document bound to the mixer whose view is not in its exclusive mode.
  virtual bool DocumentReady() = 0;
  virtual bool InputOpen() = 0;
  virtual bool HasController() = 0;

  // ---- the transport ----
  virtual void Stop() = 0;
  virtual void WindWhileHeld(int direction, int pressed) = 0;
  virtual bool IsRecording() = 0;
  virtual bool IsPaused() = 0;
  virtual bool IsPlaying() = 0;
  virtual HRESULT TogglePause() = 0;
  virtual HRESULT Play() = 0;
  virtual HRESULT StartRecording() = 0;
  virtual void SendLamp(int element, bool on) = 0;
  virtual void ReportError(HRESULT error) = 0;

  // ---- the mixer's document and strips ----
  virtual int StripCount() = 0;
  virtual bool DocumentBusy() = 0;
  virtual bool TrackFlag(int track, DWORD flag) = 0;
  virtual void SetTrackMute(int track, bool on) = 0;
  virtual void SetTrackRecord(int track, bool on) = 0;
  virtual bool TrackSelected(int track) = 0;
  virtual int SelectedChannelRows() = 0;
  virtual int TrackChannels(int track) = 0;
  // Flips the track's selection and repaints the track pane at once.
  virtual void SelectTrack(int track, bool on) = 0;
  // Level 0..10000: the recording-level panel's while recording, else the master volume.
  virtual void SetRecordLevel(int level) = 0;
  virtual void SetMasterLevel(int level) = 0;
  // Through the view's control edit session, the track linking off meanwhile.
  virtual void SetFaderGain(int strip, float gain) = 0;
  virtual void ExtendSelectionByKey(int forward) = 0;
  virtual void OnControllerStateChanged() = 0;
};

// The input messages still waiting in the callback window's queue.
class MidiInputQueue {
 public:
  struct Message {
    WPARAM device;
    DWORD data;
  };
  virtual ~MidiInputQueue() = default;
  virtual std::vector<Message> TakeAll() = 0;
  virtual void Post(const Message& message) = 0;
};

class ControllerDispatch {
 public:
  // Elements of the surface (the decoder's numbers).
  enum : int {
    kStop = 0, kWindBack = 1, kWindForward = 2, kPlay = 3, kRecord = 4, kFirstMute = 5, kFirstSelect = 21,
    kFirstRecord = 37, kMaster = 100, kFirstFader = 101, kJogBack = 200, kJogForward = 201,
  };
  static constexpr DWORD kMuteFlag = 2;
  static constexpr DWORD kRecordFlag = 16;

  ControllerDispatch(MidiPort& port, ControllerTargets& targets, MidiInputQueue& queue)
      : port_(port), targets_(targets), queue_(queue) {}

  // The handler's result: 1 while a modal dialog runs (the message is dropped), else 0.
  LRESULT OnMidiData(WPARAM device, DWORD message);

  static int MasterLevel(int value) { return static_cast<int>(value * 78.74016); }
  static int FaderLevel(int value) { return static_cast<int>(value * 118.11024); }
  size_t Dispatches() const { return dispatches_; }

 private:
  void Run(int element, int value);
  void Transport(int element, int value);
  void Fader(WPARAM device, DWORD message, int strip, int value);
  // The newest queued message of `element` is posted last; the others keep their order.
  void Coalesce(int element);

  MidiPort& port_;
  ControllerTargets& targets_;
  MidiInputQueue& queue_;
  size_t dispatches_ = 0;
};
