// The transport controller: plays, pauses, stops and records the multitrack of the bound view
// through the engine's master sound controller, runs input monitoring, keeps the recording
// source's level, turns a finished take into one undoable "Record" step, and draws its window
// (time display, remaining-time counter, thirteen skinned buttons).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "com/com_ptr.h"
#include "editor/document/edit_interfaces.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/tips_window.h"
#include "editor/tools/transport/disk_space_info.h"
#include "editor/tools/transport/transport_links.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/sound_ctrl_interfaces.h"
#include "ui/framework/view.h"

class EditJournalFile;

// A recording format: rate, bits per sample, channels.
struct AudioFormatTriple {
  DWORD rate = 0;
  WORD bits = 0;
  WORD channels = 0;
  bool operator==(const AudioFormatTriple&) const = default;
};

// The message the engine posts, the code in wParam.
inline constexpr UINT kMessageEngineNotify = WM_USER + 100;
inline constexpr HRESULT kCodeEndOfData = static_cast<HRESULT>(0x03EA00CB);
inline constexpr HRESULT kCodeAsioReset = static_cast<HRESULT>(0x83E80809u);
inline constexpr HRESULT kCodeDiskFull = static_cast<HRESULT>(0x83E800DAu);
inline constexpr UINT_PTR kRepeatTimer = 1;
inline constexpr UINT kRepeatMs = 100;

// Buttons by their small image ids.
enum ControlButton : int {
  kButtonNone = 0,
  kButtonLoop = 27,
  kButtonGoToStart = 28,
  kButtonRewind = 29,
  kButtonPlay = 30,
  kButtonFastForward = 31,
  kButtonStop = 32,
  kButtonPause = 33,
  kButtonRecord = 34,
  kButtonReadAutomation = 35,
  kButtonWriteAutomation = 36,
  kButtonRecordWhilePlaying = 37,
  kButtonPreviousMarker = 38,
  kButtonNextMarker = 39,
};

// MIDI controller elements.
enum MidiElement : int { kMidiRewind = 1, kMidiFastForward = 2, kMidiPlay = 3, kMidiRecord = 4 };

class CQnControlView : public CView {
 public:
  explicit CQnControlView(TransportShell* shell);
  ~CQnControlView() override;

  // ---- life and binding ----
  BOOL CreateSoundCtrl(int flag);
  void OnDeviceSettingsChanged();
  void SetDocument(TransportView* view);
  // The bound view is going away: the transport stops (a take is finished) and it is unbound.
  void ViewDestroyed(TransportView* view);
  void Reset();
  void UpdateDisplay();
  TransportView* BoundView() const { return view_; }

  // ---- state ----
  uint32_t Word() const;
  bool IsLoop() const { return Word() & transport_word::kLoop; }
  bool IsPlaying() const { return Word() & transport_word::kPlaying; }
  bool IsPaused() const { return Word() & transport_word::kPaused; }
  bool IsRecording() const { return Word() & transport_word::kRecording; }
  bool IsRecordWhilePlaying() const { return Word() & transport_word::kRecordWhilePlaying; }
  bool IsTakeStarted() const { return takeStarted_; }
  bool IsMonitoring() const { return monitoring_; }
  bool GetAutomationRead() const { return shell_->GetAutomationRead(); }
  bool GetAutomationWrite() const { return shell_->GetAutomationWrite(); }

  // ---- engine forwards ----
  // The master sound controller, with a reference; none without one.
  ISoundCtrl* GetSoundController();
  virtual HRESULT GetPlayPosition(int64_t* position);
  virtual HRESULT SetPlayPosition(const int64_t* position);
  virtual HRESULT GetSoundCtrlState(LONG* state);
  virtual LONG GetRecordingState();
  virtual HRESULT GetInputLevels(LONG* left, LONG* right);
  virtual LONG GetPlaybackState();
  virtual HRESULT GetOutputLevels(LONG* levels);

  // ---- enabling rules ----
  bool CanLoop() const;
  bool CanGoToStart() const;
  bool CanSeek() const;
  bool CanPlay() const;
  bool CanStop() const;
  bool CanPause() const;
  bool CanRecord() const;
  bool CanSetAutomation() const;
  bool CanRecordWhilePlaying() const;
  bool CanEdit() const;

  // ---- commands; Play and StartRecording throw CVsSSException ----
  void Play();
  void Stop();
  void TogglePause();
  void StartRecording();
  void ToggleLoop();
  void ToggleRecordWhilePlaying();
  void ToggleReadAutomation();
  void ToggleWriteAutomation();

  // ---- record level and monitoring ----
  void SetRecordLevel(int level);
  int GetRecordLevel(int* level);
  BOOL HasRecordLevelControl() const { return recordLevelControl_ >= 0; }
  HRESULT UpdateMonitoring();
  void RestartMonitoring();
  void CheckRecordFormat();
  // A mixer line or control changed.
  void OnMixerChange();

  // ---- engine notification ----
  void OnEngineNotify(HRESULT code);

  // ---- navigation ----
  void SeekBackward();
  void SeekForward();
  void OnChar(bool backward);
  void OnShuttleKey(int direction, bool pressed);
  void StartShuttle(bool backward);
  void StopShuttle();
  void GoToStart();
  void GoToNextMarker();
  void GoToPreviousMarker();
  void OnRepeatTimer();
  bool IsRepeating() const { return repeatTimer_ != 0; }
  int ShuttleDirection() const { return shuttleDirection_; }
  bool TempLoopSet() const { return tempLoopSet_; }

  // ---- window and displays ----
  void SetSmall(bool small);
  bool IsSmall() const { return small_; }
  void LayoutParts();
  RECT ButtonRect(int id) const { return buttons_[id - kButtonLoop]; }
  int GetButtonFrame(int id) const;
  int HitTest(int x, int y);
  void UpdatePosition(bool reset);
  int64_t Position() const { return position_; }
  void SetPosition(int64_t position) { position_ = position; }
  std::string TimeText() const;
  std::string CounterText();
  int64_t GetRecordableBytes();
  void DrawTime(HDC dc);
  void DrawCounter(HDC dc);
  void DrawButtons(HDC dc);
  void Paint(HDC dc);
  struct Tool {
    UINT id;
    RECT rect;
    std::string text;
  };
  const std::vector<Tool>& Tools() const { return tools_; }
  // The skinned tool tip of the buttons; none before the first mouse contact and after a relayout.
  TipsWindow* Tips() const { return tips_.get(); }
  int Pressed() const { return pressed_; }
  int Hover() const { return hover_; }
  void OnLButtonDown(POINT point);
  void OnLButtonUp(POINT point);
  void OnMouseMove(POINT point);
  void OnLButtonDblClk(POINT point);

  // What the counter queries; the system's volume unless a test sets one.
  void SetVolumeQuery(DiskSpaceInfo::VolumeQuery query) { volumeQuery_ = std::move(query); }
  // The recording journal of the running take (empty while none).
  std::string RecordingJournalPath() const;

  void OnDraw(CDC* dc) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override {}

 private:
  uint32_t& WordRef();
  IMultiTrack* Song() const;
  void RedrawButtons();
  void RedrawTime();
  void RedrawCounter();
  void RefreshMixer();
  void Midi(int element, bool on);
  void MidiLights(bool rewind, bool fastForward, bool record, bool play);
  HRESULT StopEngine();
  HRESULT FinishRecording();
  HRESULT BeginRecordingJournal();
  HRESULT RegisterForNotifications();
  void SelectRecordSource();
  void PickLevelControl();
  void StartRepeatTimer();
  void KillRepeatTimer();
  void ButtonAction(int id);
  void ShuttleStep();
  void ApplyGoToMarker(int direction);
  // The range the seek wraps and clamps in: the ordered selection, or the whole document.
  void SeekRange(int64_t* start, int64_t* end, bool* bareCursor);
  int64_t StepFrames();
  AudioFormatTriple RecordFormat();

  TransportShell* shell_;
  TransportView* view_ = nullptr;
  uint32_t ownWord_ = 0;
  bool monitoring_ = false;
  bool takeStarted_ = false;
  bool diskFullReported_ = false;
  bool tempLoopSet_ = false;
  bool small_ = true;
  std::unique_ptr<RecordSourceMixer> mixer_;
  LONG recordLevelControl_ = -1;
  int selectedSource_ = -1;
  int64_t position_ = 0;
  int hover_ = 0, pressed_ = 0;
  UINT_PTR repeatTimer_ = 0;
  int shuttleDirection_ = 0;
  RECT buttons_[13] = {};
  BitmapFont timeFont_, counterFont_;
  std::vector<Tool> tools_;
  std::unique_ptr<TipsWindow> tips_;
  int64_t budgetLimit_ = 0;
  DiskSpaceInfo::VolumeQuery volumeQuery_;
  AudioFormatTriple monitorFormat_{};
  vs::com::ComPtr<IEditCommand> recordingCommand_;
  EditJournalFile* recordingJournal_ = nullptr;
  std::string journalPath_;
  vs::com::ComPtr<ISoundCtrl> soundCtrl_;
  vs::com::ComPtr<IPositionControl> positionControl_;
  vs::com::ComPtr<ISoundCtrlRecording> recording_;
  vs::com::ComPtr<ISoundCtrlPlayback> playback_;
  std::recursive_mutex engineLock_;
};
