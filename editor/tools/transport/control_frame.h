// The controller's floating window: a skinned mini frame whose caption toggles the two sizes, the
// controller view inside it, what the main frame asks of the controller, and the program around it.
#pragma once

#include <memory>

#include "editor/shell/qn_mini_frame.h"
#include "editor/shell/tool_window_hooks.h"
#include "editor/tools/transport/control_view.h"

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

// What the main frame asks of the controller.
class ControlViewHost final : public ControllerHost {
 public:
  explicit ControlViewHost(CQnControlView* view) : view_(view) {}
  CWnd* Window() override { return view_; }
  LONG GetSoundCtrlState() override;
  bool IsRecording() override { return view_->IsRecording(); }
  bool IsPaused() override { return view_->IsPaused(); }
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

 private:
  CQnControlView* view_;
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
