// The mixer and the surround panner offscreen, in the editor's real application: one meter tick
// with 32 ASIO track strips beside the master strip (meter bars and peak texts only, on a window
// device context), and one mouse move of a handle drag in the panner, which moves the handle,
// applies the pan and repaints the pan field through its off-screen bitmap. Both in microseconds.
// There is no peer tool.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench_support.h"
#include "com/com_ptr.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/tools/mixer/mixer_view.h"
#include "editor/tools/panner/surround_panner_wnd.h"
#include "editor/tools/transport/control_frame.h"
#include "editor/tools/transport/control_view.h"
#include "editor/view/multitrack_view.h"
#include "engine/core/track_interfaces.h"
#include "kernel/modules.h"
#include "ui/ui_start.h"

namespace {

using vs::com::ComPtr;

constexpr int kTracks = 32;

struct Bench {
  std::unique_ptr<CQnApp> app;
  CQnMultiTrackDoc* document = nullptr;
  CQnMultiTrackView* view = nullptr;
  MixerView* mixer = nullptr;
  CQnSurroundPannerWnd* panner = nullptr;
  std::string error;
};

Bench& TheBench() {
  static Bench b = [] {
    Bench s;
    bench_support::IsolateEditor("mixer");
    // A screen wide enough for the 32 strips side by side: windows are kept within the screen.
    const std::string screens = bench_support::ScratchFolder("vs-mixer") + "/screens.json";
    std::ofstream(screens) << R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 3200, "height": 1200,)"
                              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
    if (!vs::ui::StartUi()) {
      s.error = "no UI";
      return s;
    }
    InstallMultiTrackView();
    InstallControllerWindow();
    InstallMixerWindow();
    InstallSurroundPanner();
    s.app = std::make_unique<CQnApp>();
    s.app->SetProgramFolder(vs::kernel::ProgramFolder() + "/../bin");
    if (!s.app->InitInstance()) {
      s.error = "start-up failed";
      return s;
    }
    s.app->NewDocument();
    auto documents = s.app->m_pDocManager->Templates().front()->Documents();
    s.document = documents.empty() ? nullptr : dynamic_cast<CQnMultiTrackDoc*>(documents.front());
    s.view = s.document ? dynamic_cast<CQnMultiTrackView*>(s.document->GetMultiTrackView()) : nullptr;
    s.mixer = dynamic_cast<MixerView*>(s.app->MainFrame()->GetMixerView());
    s.panner = dynamic_cast<CQnSurroundPannerWnd*>(s.app->MainFrame()->GetSurroundPannerWnd());
    if (!s.view || !s.mixer || !s.panner) {
      s.error = "no view, mixer or panner";
      return s;
    }
    IMultiTrack* multiTrack = s.document->GetMultiTrack();
    while (s.document->GetTrackCount() > 0) multiTrack->RemoveTrack(0);
    for (int i = 0; i < kTracks; ++i) {
      ComPtr<ITrack> track;
      if (multiTrack->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1) < 0) {
        s.error = "the engine refused a track";
        return s;
      }
      track->SetFlag(128, 0);
    }
    return s;
  }();
  return b;
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void BM_MixerMeterTick32AsioStrips(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  b.document->Header().Set32(ProjectHeader::kChannelMode, 0);
  SetAsioEnabled(true);
  b.mixer->AttachView(b.view);
  b.mixer->Rebuild();
  // Wide enough that every strip is on screen and meters.
  CFrameWnd* frame = b.app->MainFrame()->ToolFrame(ToolWindow::Mixer);
  frame->ShowWindow(SW_SHOW);
  frame->SetWindowPos(nullptr, 0, 0, 3000, 480, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  if (b.mixer->StripCount() != kTracks || !b.mixer->IsStripVisible(kTracks - 1)) {
    RECT client{};
    ::GetClientRect(b.mixer->m_hWnd, &client);
    static std::string why;
    why = "not every ASIO strip is shown: " + std::to_string(b.mixer->StripCount()) + " strips, client width " +
          std::to_string(client.right);
    state.SkipWithError(why.c_str());
    SetAsioEnabled(false);
    return;
  }
  CQnControlView* controller = b.mixer->Controller();
  for (auto _ : state) {
    HDC dc = ::GetDC(b.mixer->m_hWnd);
    benchmark::DoNotOptimize(b.mixer->DrawMeters(dc, controller));
    ::ReleaseDC(b.mixer->m_hWnd, dc);
  }
  SetAsioEnabled(false);
  b.mixer->Rebuild();
}

void BM_PannerFieldRepaintDuringDrag(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  b.document->Header().Set32(ProjectHeader::kChannelMode, 1);
  b.app->MainFrame()->SetSurroundPannerShown(TRUE);
  b.panner->SetTrack(b.document, 0, TRUE);
  Pump();
  if (!b.panner->IsWindowVisible()) {
    state.SkipWithError("the panner is not shown");
    return;
  }
  const RECT r = b.panner->Geometry().HandleRect();
  const POINT h = b.panner->Geometry().Handle();
  const POINT grab{h.x + (r.right - r.left) / 2, h.y + (r.bottom - r.top) / 2};
  b.panner->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(grab.x, grab.y));
  b.panner->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(grab.x, grab.y));
  if (!b.panner->IsEditing()) {
    state.SkipWithError("the drag did not start");
    return;
  }
  int step = 0;
  for (auto _ : state) {
    // Back and forth over 40 pixels, so that every move changes the handle.
    const int dx = step < 20 ? step : 40 - step;
    step = (step + 1) % 40;
    b.panner->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(grab.x + dx * 2, grab.y - dx));
  }
  b.panner->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(grab.x, grab.y));
}

}  // namespace

BENCHMARK(BM_MixerMeterTick32AsioStrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PannerFieldRepaintDuringDrag)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
