// One fader, knob or surround-handle gesture on a track's mix values: every intermediate value is
// applied to the engine at once and recorded, and the whole gesture becomes one step of the edit
// history. When the track writes its control moves (track flag 128), the gesture also writes
// envelope points. One session per multitrack view, owned by its track scale pane.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "com/com_ptr.h"
#include "editor/document/edit_interfaces.h"
#include "editor/kit/pane_host.h"
#include "engine/core/track_interfaces.h"

class CQnMultiTrackDoc;

inline constexpr UINT kStringVolume = 21015;
inline constexpr UINT kStringPan = 21016;
inline constexpr UINT kStringEnvelope = 21035;

class ControlEditSession {
 public:
  ControlEditSession() = default;
  virtual ~ControlEditSession();
  ControlEditSession(const ControlEditSession&) = delete;
  ControlEditSession& operator=(const ControlEditSession&) = delete;

  void Attach(PaneHost* host);

  // A level edit: the fader's allowed range as value × 10000, truncated.
  void BeginValueEdit(int track, LONG* low, LONG* high);
  // 1, or 0 when nothing could be recorded (no open group, or the group failed): then nothing is applied.
  LONG SetVolume(int track, float value);
  void EndValueEdit(int track);
  void BeginPanEdit(int track);
  LONG SetPan(int track, float leftRight);
  // The front-rear value as the panner shows it; the engine keeps it negated.
  LONG SetSurroundPan(int track, float leftRight, float frontRear);
  void EndPanEdit(int track);
  // Puts the values of the begin back (linked tracks included); the group stays open.
  void Cancel();
  // Cancel, and the gesture ends without a step of the edit history.
  void CancelGesture(int track);
  // A point edit at the position through the slot's open envelope editor: 0 when the editor fails.
  LONG EditEnvelope(int track, int slot, const int64_t* position);

  int Mode() const { return mode_; }
  BOOL TransportWasIdle() const { return transportIdle_; }
  float Low() const { return low_; }
  float High() const { return high_; }
  bool HasOpenGroup() const { return group_ != nullptr; }

 protected:
  // The gesture's and each change's transaction; tests make it fail.
  virtual HRESULT CreateTransaction(const char* caption, IEditCommand** out);

 private:
  CQnMultiTrackDoc* Document() const;
  bool TrackWrites(int track) const;
  void CollectTrackValues();
  void ApplyVolume(int track, float value);
  void ApplyPan(int track, float value);
  void ApplySurroundPan(int track, float leftRight, float frontRear);
  // The mix change (and, when the track writes, the envelope point) in one transaction added to the group.
  void ApplyMix(int track, LONG index, float value, float old);
  void RefreshAfterApply(int track, UINT option, bool mixer);
  void OpenEnvelopeEditor(int track, int slot);
  void CloseEnvelopeEditor(int slot);
  void OpenUndoGroup(UINT captionId);
  void CloseUndoGroup();
  void PropagateToLinked();
  // Empties the group unless the track writes points: the group then holds only the latest change.
  bool PrepareGroup(int track);

  PaneHost* host_ = nullptr;
  int mode_ = 0;
  int track_ = -1;
  std::vector<float> values_;
  float current_ = 0, begin_ = 0;
  float low_ = 0, high_ = 0;
  float leftRightBegin_ = 0, frontRearBegin_ = 0;
  LONG rememberedFlag64_ = 0;
  BOOL transportIdle_ = TRUE;
  std::array<std::unique_ptr<PaneEnvelopeEditor>, 5> editors_;
  vs::com::ComPtr<IEditCommandList> group_;
};
