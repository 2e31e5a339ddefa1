/*
 * Runs playback, recording and input monitoring for the bound multitrack view. A command drives
 * the engine object through interfaces queried from it, then updates the flags in the transport
 * word, and finally refreshes buttons, edit windows and MIDI lights. Stop is the common way out:
 * failed starts, engine notifications and a closing view all lead to it, and it saves a finished
 * recording through FinishRecording. CreateSoundCtrl has to succeed before Play or StartRecording
 * has any effect. UpdateMonitoring is a toggle, so code that wants a restart calls it twice.
 */
#include "editor/tools/transport/control_view.h"

#include <algorithm>
#include <cstdio>

#include "common/format/audio_format.h"
#include "common/format/temp_files.h"
#include "common/stream/stream_exception.h"
#include "editor/document/document_commands.h"
#include "editor/document/edit_host.h"
#include "editor/document/file_commands.h"
#include "editor/document/journal_record.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/skin_images.h"
#include "engine/devices/device_exports.h"
#include "engine/devices/device_interfaces.h"

using vs::com::ComPtr;
namespace tw = transport_word;

namespace {

constexpr UINT kCommandFitToWindow = 1009;
constexpr UINT kStringRecord = 21028;

}  // namespace

CQnControlView::CQnControlView(TransportShell* shell) : shell_(shell) {}

CQnControlView::~CQnControlView() {
  // This is a plain pointer, not a ComPtr, so its reference has to be released by hand.
  if (recordingJournal_) recordingJournal_->Release();
}

// The flags live in the bound view, so they change along with it; the controller's own word serves
// only while no view is bound.
uint32_t CQnControlView::Word() const { return view_ ? view_->TransportWord() : ownWord_; }
uint32_t& CQnControlView::WordRef() { return view_ ? view_->TransportWord() : ownWord_; }

IMultiTrack* CQnControlView::Song() const {
  // Null without a view or a document, so callers that can run in that state test the result.
  EditDocument* doc = view_ ? view_->Document() : nullptr;
  return doc ? doc->GetMultiTrack() : nullptr;
}

// ---------------------------------------------------------------- life and binding

BOOL CQnControlView::CreateSoundCtrl(int flag) {
  LayoutParts();
  // The tips follow the new rectangles from the next mouse contact.
  tools_.clear();
  tips_.reset();
  // Flag 1 asks only for the new layout and leaves the engine object alone.
  if (flag == 1) return TRUE;
  // The old engine object and the capture interface queried from it are let go before a new one is
  // requested.
  soundCtrl_.Reset();
  recording_.Reset();
  if (VnCreateSoundCtrl(IID_ISoundCtrl, soundCtrl_.ReleaseAndGetVoidAddressOf(), CLSID_SoundCtrlMaster) < 0) {
    soundCtrl_.Reset();
    return FALSE;
  }
  Reset();
  SelectRecordSource();
  return TRUE;
}

void CQnControlView::OnDeviceSettingsChanged() {
  // The record source is chosen again first, because the mixer strip refreshed below depends on
  // the new device's level control.
  SelectRecordSource();
  if (TransportMixer* mixer = shell_->Mixer()) {
    mixer->UpdateInputStrip();
    mixer->Refresh();
  }
  CheckRecordFormat();
  RestartMonitoring();
  RedrawCounter();
  ComPtr<ISoundDeviceInfo> info;
  if (soundCtrl_ && soundCtrl_.As(&info) >= 0) info->SetDeviceInfo(reinterpret_cast<LONG_PTR>(shell_->MainWindow()));
}

void CQnControlView::SetDocument(TransportView* view) {
  // A running take keeps its view. The call returns no error, so a caller finds out by comparing
  // BoundView afterwards.
  if (takeStarted_) return;
  if (view_ && IsPlaying()) {
    try {
      Stop();
    } catch (...) {
    }
  }
  // Monitoring is switched off while the old view is still bound, because UpdateMonitoring passes
  // that view's song to the engine.
  if (monitoring_) {
    const HRESULT result = UpdateMonitoring();
    if (result < 0) {
      monitoring_ = false;
      RefreshMixer();
      shell_->ReportError(result);
    }
  }
  view_ = view;
  if (shell_->IsAsioInUse()) {
    if (view_) {
      CheckRecordFormat();
      RestartMonitoring();
      UpdateDisplay();
    } else {
      monitoring_ = false;
    }
  }
  // Unbinding replaces the engine object, which also clears monitoring and the controller's own
  // flags through Reset.
  if (!view_) CreateSoundCtrl(0);
}

void CQnControlView::ViewDestroyed(TransportView* view) {
  // A notice about some other view must not disturb the one in use.
  if (view != view_ || !view_) return;
  if (IsPlaying() || IsRecording() || takeStarted_) Stop();
  // SetDocument returns at once while this is set, which would leave the controller pointing at a
  // destroyed view.
  takeStarted_ = false;
  SetDocument(nullptr);
}

void CQnControlView::Reset() {
  monitoring_ = false;
  ownWord_ = 0;
}

void CQnControlView::UpdateDisplay() {
  RedrawCounter();
  RedrawButtons();
}

// ---------------------------------------------------------------- engine forwards

ISoundCtrl* CQnControlView::GetSoundController() {
  // The caller receives its own reference and has to release it; without an engine object the
  // result is null.
  if (soundCtrl_) soundCtrl_->AddRef();
  return soundCtrl_.Get();
}

HRESULT CQnControlView::GetPlayPosition(int64_t* position) {
  // The position interface is held only from a start until StopEngine, so outside a run this
  // returns E_POINTER.
  return positionControl_ ? positionControl_->GetPosition(position) : E_POINTER;
}
HRESULT CQnControlView::SetPlayPosition(const int64_t* position) {
  return positionControl_ ? positionControl_->SetPosition(position) : E_POINTER;
}
HRESULT CQnControlView::GetSoundCtrlState(LONG* state) {
  return soundCtrl_ ? soundCtrl_->GetState(state) : E_POINTER;
}
LONG CQnControlView::GetRecordingState() { return recording_ ? recording_->GetCaptureState() : 0; }
HRESULT CQnControlView::GetInputLevels(LONG* left, LONG* right) {
  return recording_ ? recording_->GetLevels(left, right) : E_POINTER;
}
LONG CQnControlView::GetPlaybackState() { return playback_ ? playback_->GetRendererState() : 0; }
HRESULT CQnControlView::GetOutputLevels(LONG* levels) {
  return playback_ ? playback_->GetPeakLevels(levels) : E_POINTER;
}

// ---------------------------------------------------------------- enabling rules

bool CQnControlView::CanLoop() const { return view_ && !IsRecording() && !GetAutomationWrite(); }
bool CQnControlView::CanGoToStart() const { return view_ && !takeStarted_ && !IsRecording() && !IsPlaying(); }
bool CQnControlView::CanSeek() const {
  return view_ && IsPlaying() && !IsPaused() && !IsRecording() && !takeStarted_ && !(Word() & tw::kNothingToPlay);
}
bool CQnControlView::CanPlay() const {
  if (!view_) return false;
  // A paused transport can be resumed whatever the other flags say, including a paused recording.
  if (IsPaused()) return true;
  return !takeStarted_ && (IsRecording() || (!IsPlaying() && !(Word() & tw::kNothingToPlay)));
}
bool CQnControlView::CanStop() const {
  // A stored play position enables Stop even when nothing runs, since StopEngine then only moves
  // the cursor back to it.
  return view_ && (IsRecording() || IsPlaying() || view_->StoredPlayPosition() >= 0);
}
bool CQnControlView::CanPause() const {
  if (!view_) return false;
  // Recording during playback cannot be paused once the take has started; other recordings can.
  if (IsRecording()) return !(IsRecordWhilePlaying() && takeStarted_);
  return IsPlaying();
}
bool CQnControlView::CanRecord() const { return view_ && !IsRecording() && !takeStarted_ && !IsPlaying(); }
bool CQnControlView::CanSetAutomation() const { return view_ && (monitoring_ || (!takeStarted_ && !IsRecording())); }
bool CQnControlView::CanRecordWhilePlaying() const { return view_ && !IsRecording(); }
bool CQnControlView::CanEdit() const { return view_ && !takeStarted_ && !IsRecording() && !IsPaused(); }

// ---------------------------------------------------------------- commands

HRESULT CQnControlView::RegisterForNotifications() {
  ComPtr<IDeviceEventSource> notify;
  HRESULT result = soundCtrl_.As(&notify);
  // Without a window there is nothing to notify, and the call still succeeds. Both start commands
  // register before starting the engine, so its first messages have a receiver.
  if (result >= 0 && m_hWnd) result = notify->AddWindowSink(m_hWnd, kMessageEngineNotify, 0);
  return result;
}

void CQnControlView::Play() {
  if (!view_ || !soundCtrl_) return;
  HRESULT result = S_OK;
  try {
    LONG state = 0;
    ThrowIfFailed(soundCtrl_->GetState(&state));
    // Only a stopped engine is set up from scratch; in any other state the engine's Pause call is
    // used, the same one TogglePause uses in both directions.
    if (state == kCtrlStopped) {
      playback_.Reset();
      positionControl_.Reset();
      ComPtr<ISoundCtrlDevices> devices;
      ThrowIfFailed(soundCtrl_.As(&devices));
      // The second argument selects the devices: 1 here for playback, 2 in StartRecording for
      // recording, and 3 for both together.
      ThrowIfFailed(devices->SetDevices(Song(), 1));
      int64_t start = 0, end = 0;
      view_->FirstLoopMarker(&start, &end);
      // The loop range is passed on before the start, so the engine has it from the first moment.
      ThrowIfFailed(Song()->SetLoopRange(&start, &end));
      ThrowIfFailed(soundCtrl_.As(&positionControl_));
      ThrowIfFailed(RegisterForNotifications());
      view_->HideEditCursor();
      ThrowIfFailed(soundCtrl_->Start(0));
    } else {
      ThrowIfFailed(soundCtrl_->Pause());
    }
    if (!playback_) ThrowIfFailed(soundCtrl_.As(&playback_));
    uint32_t& word = WordRef();
    // Resuming a paused recording is what begins the take. The same rule is in TogglePause, and
    // the two have to stay in step.
    if (word & tw::kPaused) {
      if (word & tw::kRecording) {
        takeStarted_ = true;
        view_->StartPlayDisplay();
      }
      tw::SetPaused(WordRef(), false);
    } else {
      tw::SetPlaying(word);
      view_->StartPlayDisplay();
    }
  } catch (const CVsSSException& e) {
    result = e.Code();
  }
  // Whatever was already started is undone here. Exceptions from Stop are dropped so that the
  // caller receives the original code.
  if (result < 0) {
    try {
      Stop();
    } catch (...) {
    }
  }
  shell_->EnableEditWindows(result < 0);
  shell_->RefreshAllViews();
  RedrawButtons();
  // Thrown only after edit windows, views and buttons show the stopped state.
  if (result < 0) throw CVsSSException(result);
  MidiLights(false, false, false, true);
}

HRESULT CQnControlView::StopEngine() {
  int64_t position = -1;
  HRESULT result = S_OK;
  const bool timer = view_ && view_->IsPlayTimerRunning();
  // Decides between two meanings of Stop. With a view bound, no play timer, no recording and a
  // stored position of 48000, the engine is left alone and the cursor returns to 48000. Otherwise
  // the engine itself is stopped.
  if (!view_ || timer || view_->StoredPlayPosition() < 0 || IsRecording()) {
    if (timer) {
      view_->KillPlayTimer();
      // The position has to be read before the engine stops and its interface is released. If that
      // fails, -1 goes to SetPlayCursor.
      if (positionControl_ && soundCtrl_ && positionControl_->GetPosition(&position) < 0) position = -1;
    }
    if (soundCtrl_) {
      // The lock covers stopping the engine and saving the recording as one step.
      std::lock_guard<std::recursive_mutex> guard(engineLock_);
      soundCtrl_->Stop();
      if (IsRecording()) {
        if (view_) view_->ClearStoredPlayPosition();
        // Runs after the engine has stopped, so nothing more is being recorded while the command
        // takes over the streams.
        result = FinishRecording();
      }
    }
    playback_.Reset();
    positionControl_.Reset();
  } else {
    position = view_->StoredPlayPosition();
    view_->ClearStoredPlayPosition();
  }
  if (view_) view_->SetPlayCursor(position);
  return result;
}

void CQnControlView::Stop() {
  StopShuttle();
  // Has to come before the flags are cleared: StopEngine looks at IsRecording to decide whether
  // there is a recording to save.
  const HRESULT finished = StopEngine();
  const bool wasMonitoring = monitoring_;
  if (IsRecording()) tw::ClearRun(WordRef());
  takeStarted_ = false;
  tw::ClearRun(WordRef());
  shell_->EnableEditWindows(true);
  shell_->RefreshAllViews();
  RedrawCounter();
  if (view_) {
    view_->AfterStop();
    RefreshMixer();
  }
  if (finished < 0) shell_->ReportError(finished);
  // The first call switches monitoring off and the second switches it on again, this time against
  // the stopped engine. Both need the run flags cleared above, since UpdateMonitoring does nothing
  // during a recording.
  if (wasMonitoring) {
    HRESULT result = UpdateMonitoring();
    if (result >= 0) result = UpdateMonitoring();
    if (result < 0) {
      monitoring_ = false;
      RefreshMixer();
      return;
    }
  }
  RedrawButtons();
  MidiLights(false, false, false, false);
}

void CQnControlView::TogglePause() {
  if (!view_ || !soundCtrl_) return;
  soundCtrl_->Pause();
  uint32_t& word = WordRef();
  // Leaving pause during a recording starts the take and its display; every other case just flips
  // the pause flag.
  if ((word & tw::kPaused) && (word & tw::kRecording)) {
    takeStarted_ = true;
    tw::SetPaused(word, false);
    view_->StartPlayDisplay();
    RedrawButtons();
    return;
  }
  tw::SetPaused(word, !(word & tw::kPaused));
  LONG state = 0;
  // The cursor is refreshed only if the engine confirms that it is running, not on the strength of
  // the flag.
  if (soundCtrl_->GetState(&state) >= 0 && state == kCtrlRunning) view_->RefreshCursorIfPlaying();
  RedrawButtons();
}

void CQnControlView::StartRecording() {
  if (!view_ || !soundCtrl_) return;
  HRESULT result = S_OK;
  try {
    playback_.Reset();
    recording_.Reset();
    positionControl_.Reset();
    const bool both = IsRecordWhilePlaying();
    ComPtr<ISoundCtrlDevices> devices;
    ThrowIfFailed(soundCtrl_.As(&devices));
    ThrowIfFailed(devices->SetDevices(Song(), both ? 3 : 2));
    ThrowIfFailed(soundCtrl_.As(&positionControl_));
    ThrowIfFailed(soundCtrl_.As(&recording_));
    if (both) ThrowIfFailed(soundCtrl_.As(&playback_));
    ThrowIfFailed(RegisterForNotifications());
    diskFullReported_ = false;
    ThrowIfFailed(soundCtrl_->Start(1));
    // Remembered so that CheckRecordFormat can later tell whether the document's format has
    // changed.
    monitorFormat_ = RecordFormat();
    ThrowIfFailed(BeginRecordingJournal());
    position_ = 0;
    RedrawTime();
    // The flag is set after all the steps that can fail. When an idle controller fails to start,
    // Stop therefore sees no recording and does not try to save one.
    tw::SetRecording(WordRef());
    if (TransportMixer* mixer = shell_->Mixer()) mixer->StartMeterTimer();
  } catch (const CVsSSException& e) {
    result = e.Code();
  }
  if (result < 0) {
    try {
      Stop();
    } catch (...) {
    }
    // The code saved from the first failure is thrown, whatever happened inside Stop.
    throw CVsSSException(result);
  }
  shell_->EnableEditWindows(false);
  shell_->RefreshAllViews();
  RedrawButtons();
  MidiLights(false, false, true, false);
}

HRESULT CQnControlView::BeginRecordingJournal() {
  ComPtr<ISoundCtrlWindow> window;
  HRESULT result = soundCtrl_.As(&window);
  if (result < 0) return result;
  ComPtr<IEnumStreamInstance> take;
  result = window->GetRecordedStreams(take.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  EditDocument* doc = view_->Document();
  // Attach takes over the reference the new object starts with, without adding another. The
  // nothrow form makes the null test below meaningful.
  recordingCommand_.Attach(new (std::nothrow) RecordingCommand(nullptr, doc, take.Get()));
  if (!recordingCommand_) return E_OUTOFMEMORY;
  if (recordingJournal_) {
    recordingJournal_->Release();
    recordingJournal_ = nullptr;
  }
  const std::string path = view_->DocumentPath(), journal = view_->EditJournalPath();
  result = CreateRecordingJournal(doc, path.c_str(), journal.c_str(), recordingCommand_.Get(), &recordingJournal_);
  if (result < 0) {
    // Without the command FinishRecording has nothing to do and returns S_OK, so a failed start
    // leaves no half-made edit.
    recordingCommand_.Reset();
    return result;
  }
  char name[MAX_PATH] = {};
  // The buffer is zeroed and one byte is held back, so the name stays terminated. A failure here
  // only leaves the path unknown; the recording goes on.
  if (recordingJournal_ && recordingJournal_->GetJournalPath(name, MAX_PATH - 1) >= 0) journalPath_ = name;
  return S_OK;
}

HRESULT CQnControlView::FinishRecording() {
  if (!recordingCommand_) return S_OK;
  // The result of each step gates the next: execute, wrap in a named transaction, push to the
  // history. The view and the modified flag change only when all of them succeed.
  HRESULT result = recordingCommand_->Execute();
  if (result >= 0) {
    EditDocument* doc = view_->Document();
    ComPtr<IEditCommand> record;
    record.Attach(new TransactionCommand(shell_->LoadText(kStringRecord).c_str()));
    ComPtr<IEditCommandList> list;
    result = record.As(&list);
    if (result >= 0) result = list->Add(recordingCommand_.Get());
    // Pushed (and so journaled and flushed) before the recording journal goes.
    if (result >= 0) result = doc->GetHistory()->Push(record.Get(), 1);
    if (result >= 0) {
      view_->SendCommand(kCommandFitToWindow);
      view_->RebuildMixer();
      doc->SetModifiedFlag(TRUE);
    }
  }
  // Command and journal are released after a failure as well; the code returned is what Stop
  // reports to the user.
  recordingCommand_.Reset();
  if (recordingJournal_) {
    recordingJournal_->Release();
    recordingJournal_ = nullptr;
  }
  journalPath_.clear();
  return result;
}

std::string CQnControlView::RecordingJournalPath() const { return journalPath_; }

void CQnControlView::ToggleLoop() {
  if (!view_) return;
  uint32_t& word = WordRef();
  if (word & tw::kLoop) {
    // While a temporary loop is set, the engine keeps looping and only the flag is cleared.
    if (!tempLoopSet_ && Song()) Song()->SetLoopMode(0);
    word &= ~tw::kLoop;
  } else {
    if (Song()) Song()->SetLoopMode(1);
    // Looping and recording while playing exclude each other, so switching one on clears the
    // other. ToggleRecordWhilePlaying does the reverse.
    word = (word | tw::kLoop) & ~tw::kRecordWhilePlaying;
  }
  RedrawButtons();
}

void CQnControlView::ToggleRecordWhilePlaying() {
  if (!view_ || IsRecording()) return;
  uint32_t& word = WordRef();
  if (word & tw::kRecordWhilePlaying) {
    word &= ~tw::kRecordWhilePlaying;
  } else {
    if (Song()) Song()->SetLoopMode(0);
    word = (word & ~tw::kLoop) | tw::kRecordWhilePlaying;
  }
  RedrawButtons();
}

void CQnControlView::ToggleReadAutomation() {
  if (!view_) return;
  view_->SetAutomationRead(!GetAutomationRead());
  RedrawButtons();
  view_->InvalidateTrackPane();
  RefreshMixer();
}

void CQnControlView::ToggleWriteAutomation() {
  if (!view_) return;
  view_->SetAutomationWrite(!GetAutomationWrite());
  // CanLoop refuses looping while automation is being written, so a loop that is on is switched
  // off here.
  if (IsLoop()) ToggleLoop();
  RedrawButtons();
}

// ---------------------------------------------------------------- record level and monitoring

void CQnControlView::SelectRecordSource() {
  mixer_ = shell_->OpenRecordMixer(m_hWnd);
  recordLevelControl_ = -1;
  selectedSource_ = -1;
  // Messages already queued for this window are handled now, before the level control is chosen,
  // so that the choice is made on the settled state.
  if (m_hWnd) {
    MSG msg;
    while (PeekMessage(&msg, m_hWnd, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  PickLevelControl();
}

void CQnControlView::PickLevelControl() {
  recordLevelControl_ = -1;
  selectedSource_ = -1;
  if (!mixer_) return;
  std::vector<std::string> names;
  std::vector<bool> selected;
  if (!mixer_->GetSources(&names, &selected)) return;
  // The two lists are walked only as far as the shorter one, and the first selected source wins.
  for (size_t i = 0; i < names.size() && i < selected.size(); ++i) {
    if (selected[i]) {
      selectedSource_ = static_cast<int>(i);
      break;
    }
  }
  if (selectedSource_ < 0) return;
  std::vector<RecordSourceMixer::Control> controls;
  if (!mixer_->GetVolumeControls(&controls)) return;
  // Source and mixer line are matched by name, on the first 64 characters of each. If no line
  // matches, the level control stays -1 but the source index is kept, so OnMixerChange searches
  // again only when the selection changes.
  const std::string name = names[selectedSource_].substr(0, 64);
  for (const auto& control : controls) {
    if (control.lineName.substr(0, 64) == name) {
      recordLevelControl_ = static_cast<LONG>(control.id);
      return;
    }
  }
}

void CQnControlView::OnMixerChange() {
  if (!mixer_) return;
  std::vector<std::string> names;
  std::vector<bool> selected;
  int first = -1;
  if (mixer_->GetSources(&names, &selected)) {
    for (size_t i = 0; i < names.size() && i < selected.size(); ++i) {
      if (selected[i]) {
        first = static_cast<int>(i);
        break;
      }
    }
  }
  // An ordinary level change keeps the chosen control; only another selected source calls for a
  // new search.
  if (first != selectedSource_) PickLevelControl();
  int level = 0;
  GetRecordLevel(&level);
  // Held at -1 meanwhile, so that the strip's update does not write the level back.
  const LONG control = recordLevelControl_;
  recordLevelControl_ = -1;
  if (TransportMixer* mixer = shell_->Mixer()) mixer->SetInputLevel(level);
  recordLevelControl_ = control;
}

void CQnControlView::SetRecordLevel(int level) {
  if (recordLevelControl_ < 0 || !mixer_) return;
  // Maps 0 to 10000 onto 0 to 65535. Level 5000 gives 32767.5, cut to 32767. Callers have to stay
  // in that range, because the mask wraps larger values: 10001 becomes 65541 and then 5.
  const DWORD value = static_cast<DWORD>(level * 6.5535) & 0xFFFF;
  // Multiplying by 65537 copies the 16-bit value into both halves of the word: 0x7FFF becomes
  // 0x7FFF7FFF.
  mixer_->WriteControl(static_cast<DWORD>(recordLevelControl_), value * 65537u);
}

int CQnControlView::GetRecordLevel(int* level) {
  DWORD value = 0;
  if (recordLevelControl_ < 0 || !mixer_ || !mixer_->ReadControl(static_cast<DWORD>(recordLevelControl_), &value)) {
    // A failure returns -1 but stores 0, which is the level OnMixerChange then shows.
    if (level) *level = 0;
    return -1;
  }
  // Reads the low half and scales it back, rounding down. A level written as 5000 is stored as
  // 32767 and comes back as 4999.
  const int result = static_cast<int>((value & 0xFFFF) * 0.15259021896696423);
  if (level) *level = result;
  return result;
}

AudioFormatTriple CQnControlView::RecordFormat() {
  AudioFormatTriple format;
  IMultiTrack* song = Song();
  if (!song) return format;
  song->GetSampleRate(&format.rate);
  song->GetBitsPerSample(&format.bits);
  // An unknown or zero channel count is taken as stereo.
  if (song->GetRecordingChannels(&format.channels) < 0 || format.channels == 0) format.channels = 2;
  return format;
}

HRESULT CQnControlView::UpdateMonitoring() {
  // With no view, no engine or a recording in progress this is a successful no-op, so S_OK does
  // not tell whether monitoring is on.
  if (!view_ || IsRecording() || !soundCtrl_) return S_OK;
  ComPtr<ISoundCtrlDevices> devices;
  HRESULT result = soundCtrl_.As(&devices);
  if (result < 0) return result;
  // Each call reverses the current state. Switching off also drops the capture interface, which
  // makes the input levels unavailable.
  if (monitoring_) {
    monitoring_ = false;
    recording_.Reset();
    return devices->SetMonitoring(Song(), FALSE);
  }
  if (shell_->IsAsioInUse()) {
    EditDocument* doc = view_->Document();
    bool armed = false;
    for (LONG t = 0; t < doc->GetTrackCount() && !armed; ++t) armed = doc->GetTrackFlag(t, 16) != 0;
    // Under ASIO monitoring starts only if at least one track has flag 16 set; otherwise it stays
    // off without an error.
    if (!armed) return S_OK;
  }
  // Set before the engine is asked and left set if that fails. SetDocument, Stop,
  // RestartMonitoring and CheckRecordFormat each clear it when they get an error.
  monitoring_ = true;
  result = devices->SetMonitoring(Song(), TRUE);
  if (result >= 0) {
    monitorFormat_ = RecordFormat();
    result = soundCtrl_.As(&recording_);
    if (result < 0) return result;
    if (TransportMixer* mixer = shell_->Mixer()) mixer->StartMeterTimer();
  }
  return result;
}

void CQnControlView::RestartMonitoring() {
  if (!shell_->IsAsioInUse() || !view_) return;
  EditDocument* doc = view_->Document();
  bool armed = false;
  for (LONG t = 0; t < doc->GetTrackCount() && !armed; ++t) armed = doc->GetTrackFlag(t, 16) != 0;
  // One toggle is right only when the two differ: with a flagged track and monitoring off it
  // switches on, with no flagged track and monitoring on it switches off.
  if (armed == monitoring_) return;
  const HRESULT result = UpdateMonitoring();
  if (result < 0) {
    for (LONG t = 0; t < doc->GetTrackCount(); ++t) doc->SetTrackFlag(t, 16, armed ? 0 : 1);
    monitoring_ = false;
    RefreshMixer();
    shell_->ReportError(result);
  }
}

void CQnControlView::CheckRecordFormat() {
  if (IsRecording() || !monitoring_) return;
  // The input was opened with the format then; a changed document format reopens it.
  if (RecordFormat() == monitorFormat_) return;
  // Off and on again: if the document went from 44100 to 48000, the second call opens the input
  // with the new rate and remembers it.
  HRESULT result = UpdateMonitoring();
  if (result >= 0) result = UpdateMonitoring();
  if (result < 0) {
    monitoring_ = false;
    RefreshMixer();
    shell_->ReportError(result);
  }
}

// ---------------------------------------------------------------- engine notification

void CQnControlView::OnEngineNotify(HRESULT code) {
  // Success codes are ignored except the end of the data, which has to stop the transport like a
  // failure does.
  if (code >= 0 && code != kCodeEndOfData) return;
  LONG state = 0;
  // An engine that has already stopped needs no second Stop, which would also move the cursor.
  if (GetSoundCtrlState(&state) >= 0 && state != kCtrlStopped) {
    try {
      Stop();
    } catch (...) {
    }
  }
  // Reaching the end and an ASIO reset are stopped for but not shown to the user as errors.
  if (code != kCodeEndOfData && code != kCodeAsioReset) shell_->ReportError(code);
}

// ---------------------------------------------------------------- helpers

void CQnControlView::RefreshMixer() {
  // The mixer window is optional, so it is looked up again each time instead of being kept.
  if (TransportMixer* mixer = shell_->Mixer()) mixer->Refresh();
}

void CQnControlView::Midi(int element, bool on) {
  if (shell_->IsMidiInUse()) shell_->MidiSend(element, on);
}

void CQnControlView::MidiLights(bool rewind, bool fastForward, bool record, bool play) {
  if (!shell_->IsMidiInUse()) return;
  // All four lights are sent together, so those of the previous state go out without anyone having
  // to remember them.
  shell_->MidiSend(kMidiRewind, rewind);
  shell_->MidiSend(kMidiFastForward, fastForward);
  shell_->MidiSend(kMidiRecord, record);
  shell_->MidiSend(kMidiPlay, play);
}
