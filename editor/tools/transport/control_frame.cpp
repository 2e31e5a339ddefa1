/*
 * Joins the transport controller to the program around it, in both directions. Calls going out
 * pass through AppTransportShell, which looks up the application link or the main frame at the
 * time of the call and falls back to false, null or an empty text when it is absent. Calls coming
 * in pass through ControlViewHost, which turns exceptions into result codes and owns the wrapper
 * of the attached multitrack view. CQnControlFrame owns shell, view and host.
 * InstallControllerWindow registers how the main frame creates the window and reaches its host.
 */
#include "editor/tools/transport/control_frame.h"

#include "common/stream/stream_exception.h"
#include "editor/document/document_links.h"
#include "editor/document/edit_host.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/program_flags.h"
#include "editor/kit/skin_images.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/tools/transport/record_mixer.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/view_app_link.h"

namespace {

constexpr UINT kStringControllerTitle = 20348;

// The application's main frame, also before its window exists.
CWnd* MainWindowObject() {
  // The link is tested first, so AfxGetApp is asked only once the program has registered itself.
  CWinApp* app = GetViewAppLink() ? AfxGetApp() : nullptr;
  return app ? app->m_pMainWnd : nullptr;
}

template <class Link>
Link* MainFrame() {
  // A cross cast from the window to an interface it may implement. A null window and a window
  // without that interface both give null, so callers need a single test.
  return dynamic_cast<Link*>(MainWindowObject());
}

EditHost* AppHost() {
  ViewAppLink* app = GetViewAppLink();
  return app ? app->GetAppHost() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the program around it

bool AppTransportShell::GetAutomationRead() { return GetViewAppLink() && GetViewAppLink()->Defaults().readAutomation; }
bool AppTransportShell::GetAutomationWrite() { return GetViewAppLink() && GetViewAppLink()->Defaults().writeAutomation; }

void AppTransportShell::ReportError(HRESULT code) {
  if (EditHost* host = AppHost()) host->ReportError(code, MB_ICONWARNING);
}

void AppTransportShell::EnableEditWindows(bool enable) {
  auto* main = MainFrame<ToolFrameLink>();
  if (!main) return;
  for (ToolWindow which : {ToolWindow::Selection, ToolWindow::MarkerList}) {
    if (CFrameWnd* frame = main->ToolFrame(which)) {
      // A tool frame object can exist before its window does, and EnableWindow needs a real
      // handle.
      if (frame->m_hWnd) frame->EnableWindow(enable ? TRUE : FALSE);
    }
  }
}

void AppTransportShell::RefreshAllViews() {
  ViewAppLink* app = GetViewAppLink();
  if (!app) return;
  app->UpdateAllDocuments();
  app->GetAppHost()->RefreshEffectLauncher();
}

TransportMixer* AppTransportShell::Mixer() {
  auto* main = MainFrame<MainFrameLink>();
  return main ? dynamic_cast<TransportMixer*>(main->GetMixerView()) : nullptr;
}

bool AppTransportShell::IsMidiInUse() {
  auto* main = MainFrame<MainFrameLink>();
  return main && main->IsMidiInUse();
}

void AppTransportShell::MidiSend(int element, bool on) {
  if (auto* main = MainFrame<MainFrameLink>()) main->MidiSendControlMessage(element, on ? TRUE : FALSE);
}

bool AppTransportShell::IsAsioInUse() { return IsAsioEnabled(); }

void AppTransportShell::RefreshAnalysis() {
  if (ViewAppLink* app = GetViewAppLink()) app->RefreshAnalysisWnd(0);
}

HWND AppTransportShell::MainWindow() {
  // The handle is given out only if the main window also implements MainFrameLink; otherwise the
  // result is null.
  CWnd* main = MainFrame<MainFrameLink>() ? MainWindowObject() : nullptr;
  return main ? main->m_hWnd : nullptr;
}

std::unique_ptr<RecordSourceMixer> AppTransportShell::OpenRecordMixer(HWND notify) {
  std::string device;
  // The temporary CString lives until the end of this statement, and its text is copied into the
  // std::string before that.
  if (GetViewAppLink()) device = static_cast<const char*>(AfxGetApp()->GetProfileString("Settings", "WaveInDevice", ""));
  // The leading colons are needed: without them the name would find this member function instead
  // of the global one.
  return ::OpenRecordMixer(device, notify);
}

std::string AppTransportShell::LoadText(UINT id) { return AppHost() ? AppHost()->LoadText(id) : std::string(); }

// ---------------------------------------------------------------- the main frame's questions

ControlViewHost::ControlViewHost(CQnControlView* view) : view_(view) {}

ControlViewHost::~ControlViewHost() = default;

CDocument* ControlViewHost::BoundDocument() {
  // The wrapper counts as attached only while the controller still points at the same one, so a
  // binding that the controller has dropped gives null.
  return bound_ && view_->BoundView() == bound_.get() ? bound_->View()->GetDocument() : nullptr;
}

MultiTrackViewLink* ControlViewHost::GetAttachedView() {
  return bound_ && view_->BoundView() == bound_.get() ? bound_->View() : nullptr;
}

void ControlViewHost::AttachView(MultiTrackViewLink* link) {
  if (!link) {
    // The attached view is going away: the transport stops (a take is finished) first.
    if (bound_) view_->ViewDestroyed(bound_.get());
    // ViewDestroyed ignores a view it is not bound to, so the wrapper is freed only after the
    // controller has really let go of it.
    if (!view_->BoundView()) bound_.reset();
    return;
  }
  auto* view = dynamic_cast<CQnMultiTrackView*>(link);
  // Attaching the view that is already bound must do nothing, because SetDocument stops playback.
  // Merely activating the playing view again would otherwise silence it.
  if (!view || (bound_ && bound_->View() == view && view_->BoundView() == bound_.get())) return;
  auto next = std::make_unique<MultiTrackTransportView>(view);
  // The controller is switched to the new wrapper while the old one is still alive. If it refuses
  // the change, the new wrapper dies at the end of this function and the old binding stays.
  view_->SetDocument(next.get());
  // Ignored during a take: the controller keeps the view it records into.
  if (view_->BoundView() == next.get()) bound_ = std::move(next);
  view_->UpdateDisplay();
}

HRESULT ControlViewHost::TogglePause() {
  view_->TogglePause();
  return S_OK;
}

HRESULT ControlViewHost::Play() {
  try {
    view_->Play();
  } catch (const CVsSSException& e) {
    // The code is handed to the caller as a return value; the controller has already run its own
    // Stop before throwing a failure from here.
    return e.Code();
  }
  return S_OK;
}

HRESULT ControlViewHost::StartRecording() {
  try {
    view_->StartRecording();
  } catch (const CVsSSException& e) {
    return e.Code();
  }
  return S_OK;
}

LONG ControlViewHost::GetSoundCtrlState() {
  LONG state = 0;
  // -1 stands for a failed query, including a controller that has no engine object; other values
  // are the engine's own state.
  return view_->GetSoundCtrlState(&state) < 0 ? -1 : state;
}

HRESULT ControlViewHost::Stop() {
  view_->Stop();
  return S_OK;
}

// ---------------------------------------------------------------- the frame

CQnControlFrame::CQnControlFrame(std::unique_ptr<TransportShell> shell)
    : shell_(std::move(shell)), view_(std::make_unique<CQnControlView>(shell_.get())), host_(view_.get()) {}

CQnControlFrame::~CQnControlFrame() {
  // The child window is destroyed while its C++ object still exists, before the members are
  // released.
  if (view_ && ::IsWindow(view_->m_hWnd)) view_->DestroyWindow();
}

BOOL CQnControlFrame::Create(CWnd* parent) {
  EnableCaptionSkin(kSmallCaption);
  const std::string title = shell_->LoadText(kStringControllerTitle);
  const RECT empty{0, 0, 0, 0};
  // The frame starts with an empty rectangle, since ApplyMode works out the real size once the
  // child view exists. A missing title text falls back to a fixed one.
  if (!CQnMiniFrame::Create(nullptr, title.empty() ? "Controller" : title.c_str(),
                            WS_POPUP | MFS_THICKFRAME | MFS_SYNCACTIVE, empty, parent)) {
    return FALSE;
  }
  const SIZE size = GetSkinImageSize(26);
  // On failure the frame's window already exists, so the caller has to clean up according to
  // m_hWnd.
  if (!view_->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 0, 0, size.cx, size.cy, m_hWnd, nullptr)) return FALSE;
  SetClient(view_.get());
  view_->CreateSoundCtrl(0);
  ApplyMode();
  return TRUE;
}

void CQnControlFrame::ApplyMode() {
  // Does nothing until the view has its window.
  if (!view_ || !view_->m_hWnd) return;
  const bool small = IsSmall();
  SetButtons(small ? kSmallCaption : kLargeCaption);
  const RECT borders = GetBorders();
  const SIZE image = GetSkinImageSize(small ? 26 : 42);
  const int width = image.cx + borders.left + borders.right, height = image.cy + borders.top + borders.bottom;
  SetTrackSizes(width, height, width, height);
  CRect outer;
  GetWindowRect(&outer);
  // The left edge is derived from the old right edge: with the right edge at 900 and a new width
  // of 300, the frame moves to 600. The top stays, so the caption does not jump vertically.
  SetWindowPos(nullptr, outer.right - width, outer.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  view_->SetWindowPos(nullptr, 0, 0, image.cx, image.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  view_->SetSmall(small);
  view_->Invalidate(FALSE);
}

void InstallControllerWindow() {
  ToolWindowHook<ControllerHost>& hook = GetToolWindowHooks().controller;
  hook.createFrame = [](CFrameWnd* main) -> CFrameWnd* {
    auto* frame = new CQnControlFrame();
    if (!frame->Create(main)) {
      // Create can fail before or after the window exists. With a window the frame is ended
      // through DestroyWindow; without one only the object is left to delete.
      if (frame->m_hWnd) frame->DestroyWindow();
      else delete frame;
      return nullptr;
    }
    return frame;
  };
  hook.createHosted = [](CFrameWnd* frame) -> ControllerHost* {
    auto* controller = dynamic_cast<CQnControlFrame*>(frame);
    // The host is a member of the frame, so the pointer is valid only as long as the frame lives.
    // Frames of another class give null.
    return controller ? controller->Host() : nullptr;
  };
}
