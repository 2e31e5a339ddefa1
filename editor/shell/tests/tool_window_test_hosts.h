// Hosted windows of the test for the eight tool windows: plain child windows of known sizes behind
// each host interface, and the frames of their own that the controller, mixer, effect launcher,
// analysis and surround panner bring. Registering them makes every getter create a real frame.
#pragma once

#include <memory>
#include <vector>

#include "editor/kit/qn_mini_frame.h"
#include "editor/kit/resource.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/shell/main_frame.h"

namespace tool_test {

// A hosted window: a blank child of the frame.
template <class Host>
class TestHost : public Host {
 public:
  // The child takes the id AFX_IDW_PANE_FIRST, the pane that an MFC frame stretches over its free
  // client area, so width and height matter only until the frame lays itself out.
  bool Create(CFrameWnd* frame, int width, int height) {
    return window.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, width, height), frame, AFX_IDW_PANE_FIRST) !=
           FALSE;
  }
  // The window is a member of the host, so this pointer is good only while the host lives. The
  // hosts must therefore outlast the frames that hold their windows.
  CWnd* Window() override { return &window; }
  CDocument* BoundDocument() override { return document; }
  MultiTrackViewLink* GetAttachedView() override { return view; }
  // Every call counts, even one that gives the same view again or null. The view is not owned.
  void AttachView(MultiTrackViewLink* given) override {
    view = given;
    ++attaches;
  }
  CWnd window;
  CDocument* document = nullptr;
  MultiTrackViewLink* view = nullptr;
  int attaches = 0;
};

class TestController : public TestHost<ControllerHost> {
 public:
  LONG GetSoundCtrlState() override { return 1; }
  bool IsRecording() override { return false; }
  bool IsPaused() override { return false; }
  // Keeps the pointer so that a test can check that start-up passed the mixer on.
  void SetMixerView(MixerHost* given) override { mixer = given; }
  MixerHost* mixer = nullptr;
};

class TestSelection : public TestHost<SelectionHost> {
 public:
  void Refresh() override { ++refreshes; }
  int refreshes = 0;
};

class TestMarkerList : public TestHost<MarkerListHost> {
 public:
  void RefreshList() override { ++refreshes; }
  void SetTypeFilter(UINT given) override { unit = given; }
  UINT unit = 0;
  // The marker list's default frame size comes from this: the start-up test expects exactly 180 by
  // 90.
  SIZE MinimumClientSize() override { return SIZE{180, 90}; }
  int refreshes = 0;
};

class TestAnalysis : public TestHost<AnalysisHost> {
 public:
  // The answer mixes the count with the argument, so a caller can see that both got through: the
  // first call with 5 returns 6.
  LRESULT Refresh(LPARAM value) override { return ++refreshes + value; }
  int refreshes = 0;
};

class TestMixer : public TestHost<MixerHost> {
 public:
  HRESULT Rebuild() override {
    ++rebuilds;
    return S_OK;
  }
  void Refresh() override { ++refreshes; }
  int rebuilds = 0, refreshes = 0;
};

class TestLauncher : public TestHost<EffectLauncherHost> {
 public:
  void RecalcLayout() override { ++layouts; }
  int layouts = 0;
};

// A frame of its own, skinned with `buttons` and titled.
template <class Base = CQnMiniFrame>
class TestOwnFrame : public Base {
 public:
  bool Make(CMainFrame* main, UINT buttons, const char* title) {
    // The skin is set before the window exists, so it is there from the first layout. The
    // rectangle is empty because the size is decided later, from skin images, hosted windows or a
    // saved place. Base is a template parameter, so its members are found only through this->.
    this->EnableCaptionSkin(buttons);
    return this->Create(nullptr, title, WS_POPUP | MFS_SYNCACTIVE | MFS_THICKFRAME, CRect(0, 0, 0, 0), main) != FALSE;
  }
};

class TestControlFrame : public TestOwnFrame<> {
 public:
  void ApplyMode() override {
    ++modesApplied;
    // Keeps the mode as it was at the moment of the call. A lastMode of -1 means that ApplyMode
    // never ran.
    lastMode = Mode();
  }
  int modesApplied = 0;
  int lastMode = -1;
};

class TestPannerFrame : public TestOwnFrame<> {
 public:
  explicit TestPannerFrame(CMainFrame* main) : main_(main) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The main frame's flag is cleared first and the message still goes on to the base class, so
    // the View command and its check mark agree with the closed frame. main_ is not owned and must
    // outlive this frame.
    if (message == WM_CLOSE) main_->SetSurroundPannerShown(FALSE);
    return TestOwnFrame<>::WindowProc(message, wParam, lParam);
  }

 private:
  CMainFrame* main_;
};

// The analysis frame is no skinned mini frame of the registry: a plain popup frame.
class TestAnalysisFrame : public CMiniFrameWnd {
 public:
  bool Make(CMainFrame* main) {
    // This frame brings its own size, 320 by 240, which the default placement keeps. As it is no
    // CQnMiniFrame, it has no rolled-up state and no mode.
    return Create(nullptr, "Frequency Analysis", WS_POPUP | WS_CAPTION | WS_THICKFRAME, CRect(0, 0, 320, 240), main) !=
           FALSE;
  }
};

// The hosts of one run; the frames own themselves.
struct TestHosts {
  TestHost<VideoPreviewHost> video;
  TestController controller;
  TestSelection selection;
  TestMarkerList markers;
  TestAnalysis analysis;
  TestMixer mixer;
  TestLauncher launcher;
  TestHost<SurroundPannerHost> panner;
  // Set by the controller's createFrame hook and not owned; it is valid only while that frame
  // exists.
  TestControlFrame* controlFrame = nullptr;

  // Registers the hooks; each creates its window in the frame it is given.
  void Register() {
    // Most of the hooks capture this, so the object must stay alive at the same address for as
    // long as a getter can call them. Registering another TestHosts replaces every hook set here.
    ToolWindowHooks& hooks = GetToolWindowHooks();
    // The video preview, selection and marker list get no createFrame hook; their frames come from
    // the getter itself.
    hooks.videoPreview.createHosted = [this](CFrameWnd* f) { return video.Create(f, 300, 200) ? &video : nullptr; };
    hooks.controller.createFrame = [this](CFrameWnd* parent) -> CFrameWnd* {
      // The cast is unchecked: the parent given to a createFrame hook has to be the main frame.
      CMainFrame* main = static_cast<CMainFrame*>(parent);
      auto* frame = new TestControlFrame;
      controlFrame = frame;
      return frame->Make(main, 97, "Controller") ? frame : nullptr;
    };
    hooks.controller.createHosted = [this](CFrameWnd* f) { return controller.Create(f, 100, 60) ? &controller : nullptr; };
    hooks.selection.createHosted = [this](CFrameWnd* f) { return selection.Create(f, 240, 120) ? &selection : nullptr; };
    hooks.markerList.createHosted = [this](CFrameWnd* f) { return markers.Create(f, 260, 180) ? &markers : nullptr; };
    hooks.analysis.createFrame = [](CFrameWnd* parent) -> CFrameWnd* {
      CMainFrame* main = static_cast<CMainFrame*>(parent);
      auto* frame = new TestAnalysisFrame;
      return frame->Make(main) ? frame : nullptr;
    };
    hooks.analysis.createHosted = [this](CFrameWnd* f) { return analysis.Create(f, 300, 200) ? &analysis : nullptr; };
    hooks.mixer.createFrame = [](CFrameWnd* parent) -> CFrameWnd* {
      CMainFrame* main = static_cast<CMainFrame*>(parent);
      auto* frame = new TestOwnFrame<>;
      return frame->Make(main, 41, "Mixer") ? frame : nullptr;
    };
    hooks.mixer.createHosted = [this](CFrameWnd* f) { return mixer.Create(f, 200, 200) ? &mixer : nullptr; };
    hooks.effectLauncher.createFrame = [](CFrameWnd* parent) -> CFrameWnd* {
      CMainFrame* main = static_cast<CMainFrame*>(parent);
      auto* frame = new TestOwnFrame<>;
      return frame->Make(main, 41, "Effect Launcher") ? frame : nullptr;
    };
    hooks.effectLauncher.createHosted = [this](CFrameWnd* f) { return launcher.Create(f, 200, 200) ? &launcher : nullptr; };
    hooks.surroundPanner.createFrame = [](CFrameWnd* parent) -> CFrameWnd* {
      CMainFrame* main = static_cast<CMainFrame*>(parent);
      auto* frame = new TestPannerFrame(main);
      ResourceText title;
      return frame->Make(main, 33, title.Load(IDS_SURROUND_PANNER)) ? frame : nullptr;
    };
    hooks.surroundPanner.createHosted = [this](CFrameWnd* f) { return panner.Create(f, 200, 200) ? &panner : nullptr; };
  }
  // Puts empty hooks back. It is static, so it can run after the TestHosts object is gone, as the
  // fixture's TearDown does.
  static void Unregister() { GetToolWindowHooks() = ToolWindowHooks{}; }
};

}  // namespace tool_test
