// The controller's floating window: a skinned mini frame whose caption toggles the two sizes, the
// controller view inside it, what the main frame asks of the controller, and the program around it.
#pragma once

#include <memory>

#include "editor/kit/qn_mini_frame.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/tools/transport/control_view.h"
#include "editor/tools/transport/multitrack_transport_view.h"

// The program around the controller: the application's flags and texts, the main frame's windows.
class AppTransportShell final : public TransportShell {
 public:
  bool GetAutomationRead() override;
  bool GetAutomationWrite() override;
  void ReportError(HRESULT code) override;
  void EnableEditWindows(bool enable) override;
  void RefreshAllViews() override;
  bool IsMidiInUse() override;
  void MidiSend(int element, bool on) override;
  // The mixer window, when the main frame has one.
  TransportMixer* Mixer() override;
  bool IsAsioInUse() override;
  void RefreshAnalysis() override;
  HWND MainWindow() override;
  std::unique_ptr<RecordSourceMixer> OpenRecordMixer(HWND notify) override;
  std::string LoadText(UINT id) override;
};

// What the main frame and the multitrack views ask of the controller. A view attaches itself when
// it is activated and lets go (view none) when it is destroyed.
class ControlViewHost final : public ControllerHost {
 public:
  explicit ControlViewHost(CQnControlView* view);
  ~ControlViewHost() override;
  CWnd* Window() override { return view_; }
  CDocument* BoundDocument() override;
  MultiTrackViewLink* GetAttachedView() override;
  void AttachView(MultiTrackViewLink* view) override;

  LONG GetSoundCtrlState() override;
  bool IsRecording() override { return view_->IsRecording(); }
  bool IsPaused() override { return view_->IsPaused(); }
  ISoundCtrl* GetSoundController() override { return view_->GetSoundController(); }
  HRESULT Stop() override;
  HRESULT UpdateDisplay() override {
    view_->UpdateDisplay();
    return S_OK;
  }
  void CheckRecordFormat() override { view_->CheckRecordFormat(); }
  void RestartMonitoring() override { view_->RestartMonitoring(); }
  HRESULT UpdateMonitoring() override { return view_->UpdateMonitoring(); }
  BOOL IsMonitoring() override { return view_->IsMonitoring() ? TRUE : FALSE; }
  void OnDeviceSettingsChanged() override { view_->OnDeviceSettingsChanged(); }
  void WindWhileHeld(int direction, int pressed) override { view_->OnShuttleKey(direction, pressed != 0); }
  HRESULT TogglePause() override;
  HRESULT Play() override;
  HRESULT StartRecording() override;

  HRESULT GetPlayPosition(int64_t* position) override { return view_->GetPlayPosition(position); }
  bool IsPlaying() override { return view_->IsPlaying(); }
  bool IsRecordWhilePlaying() override { return view_->IsRecordWhilePlaying(); }
  bool IsTransportBusy() override { return view_->IsPlaying() || view_->IsRecording() || view_->IsPaused(); }
  bool CanPlayStop() override { return view_->CanPlay() || view_->CanStop(); }
  bool CanPause() override { return view_->CanPause(); }
  bool CanRecord() override { return view_->CanRecord(); }
  bool CanLoop() override { return view_->CanLoop(); }
  bool CanSetAutomation() override { return view_->CanSetAutomation(); }
  bool CanRecordWhilePlaying() override { return view_->CanRecordWhilePlaying(); }
  bool CanEdit() override { return view_->CanEdit(); }
  void SetDisplayPosition(int64_t position) override { view_->SetPosition(position); }
  void DrawTime() override { view_->DrawTime(nullptr); }
  void ToggleLoop() override { view_->ToggleLoop(); }
  void ToggleRecordWhilePlaying() override { view_->ToggleRecordWhilePlaying(); }
  void ToggleReadAutomation() override { view_->ToggleReadAutomation(); }
  void ToggleWriteAutomation() override { view_->ToggleWriteAutomation(); }
  void GoToPreviousMarker() override { view_->GoToPreviousMarker(); }
  void GoToNextMarker() override { view_->GoToNextMarker(); }
  void SeekBackward() override { view_->SeekBackward(); }
  void SeekForward() override { view_->SeekForward(); }
  void OnChar(bool backward) override { view_->OnChar(backward); }

 private:
  CQnControlView* view_;
  // The attached view's transport side; kept while the controller still refers to it.
  std::unique_ptr<MultiTrackTransportView> bound_;
};

class CQnControlFrame : public CQnMiniFrame {
 public:
  // Caption styles of the two sizes.
  static constexpr UINT kSmallCaption = 97, kLargeCaption = 161;

  explicit CQnControlFrame(std::unique_ptr<TransportShell> shell = std::make_unique<AppTransportShell>());
  ~CQnControlFrame() override;
  // The frame titled "Controller", owned by `parent`, with its view and sound controller.
  BOOL Create(CWnd* parent);
  CQnControlView* View() { return view_.get(); }
  ControlViewHost* Host() { return &host_; }
  bool IsSmall() const { return mode_ != 0; }
  // Sizes the frame to the background of the current size, keeping its right edge and top.
  void ApplyMode() override;

 private:
  std::unique_ptr<TransportShell> shell_;
  std::unique_ptr<CQnControlView> view_;
  ControlViewHost host_;
};

// Registers the controller with the main frame's tool windows.
void InstallControllerWindow();
