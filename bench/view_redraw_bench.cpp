// The multitrack view's redraw: WM_PAINT of a 1920 x 200 track pane holding an hour of 44.1 kHz
// stereo 16-bit audio (VS_BENCH_SECONDS sizes it), at zooms 1/8, 1, 64, 1023, 1024 and 16384 samples
// per pixel and Fit, in quick and detailed mode; and a one-line horizontal scroll (the moved pixels
// and the uncovered strip). Beside them, from the same run: ffmpeg's showwavespic of the same
// samples, a picture that scans every sample, and the Fit row's strokes drawn with QPainter alone
// on a QImage, the floor of the drawing. The editor runs offscreen with its real application.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "stream_instance_bench.h"
#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/view/multitrack_view.h"
#include "engine/core/engine_exports.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "kernel/modules.h"
#include "ui/ui_start.h"

namespace {

using Clock = std::chrono::steady_clock;
using vs::com::ComPtr;

constexpr DWORD kRate = 44100;

struct Bench {
  std::unique_ptr<CQnApp> app;
  CQnMultiTrackDoc* document = nullptr;
  CQnMultiTrackView* view = nullptr;
  std::string dataFile;
  int64_t frames = 0;
  std::string error;
};

void Isolate() {
  bench_support::IsolateEditor("view-redraw");
  const std::string root = bench_support::ScratchFolder("vs-view-redraw");
  // A screen wide enough for a 1920-pixel pane: windows are held within the screen's work area.
  const std::string screens = root + "/screens.json";
  std::ofstream(screens) << R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 3200, "height": 1200, "logicalDpi": 96}]})";
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
}

// Writes the signal through the engine's data stream and returns its instance.
ComPtr<IStreamInstance> WriteSignal(Bench& b) {
  const std::string folder = bench_support::ScratchFolder("vs-view-redraw-signal");
  if (!bench_support::EnoughDisk(folder, static_cast<uint64_t>(b.frames) * 4 * 2)) return {};
  ComPtr<IDataStream> stream;
  if (VnCreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf()) < 0) return {};
  WaveFormat wave;
  wave.SetPcm(kRate, 16, 2);
  if (stream->Create(&wave, 1024) < 0) return {};
  std::vector<int16_t> chunk(2 * 16384);
  for (int64_t frame = 0; frame < b.frames;) {
    const int64_t n = std::min<int64_t>(16384, b.frames - frame);
    for (int64_t i = 0; i < n; ++i, ++frame) {
      const double level = 4000 + 3000 * std::sin(static_cast<double>(frame) * 1e-5);
      chunk[2 * i] = static_cast<int16_t>(level * std::sin(static_cast<double>(frame) * 0.0627));
      chunk[2 * i + 1] = static_cast<int16_t>(-level * std::sin(static_cast<double>(frame) * 0.031));
    }
    stream->Write(chunk.data(), static_cast<DWORD>(n * 4), nullptr);
  }
  stream->Close();
  const std::string source = folder + "/source.wav";
  bench_support::RunQuiet("echo RIFF > " + source);
  bench_support::RegisteredStream made = bench_support::RegisterStreamInstance(stream.Get(), source, 2, 16, kRate);
  b.dataFile = made.dataFile;
  return made.instance;
}

// Sizes the child frame so that the track pane's client area is width x height.
void SizePane(Bench& b, int width, int height) {
  CWnd* frame = CWnd::FromHandle(::GetParent(b.view->m_hWnd));
  RECT pane{};
  ::GetClientRect(b.view->Pane().m_hWnd, &pane);
  RECT outer{};
  ::GetWindowRect(frame->m_hWnd, &outer);
  int w = pane.right ? outer.right - outer.left : 2200, h = pane.bottom ? outer.bottom - outer.top : 400;
  for (int pass = 0; pass < 3; ++pass) {
    w += width - pane.right;
    h += height - pane.bottom;
    frame->MoveWindow(0, 0, w, h);
    ::GetClientRect(b.view->Pane().m_hWnd, &pane);
  }
}

Bench& TheBench() {
  static Bench b = [] {
    Bench s;
    Isolate();
    if (!vs::ui::StartUi()) {
      s.error = "no UI";
      return s;
    }
    InstallMultiTrackView();
    s.app = std::make_unique<CQnApp>();
    s.app->SetProgramFolder(vs::kernel::ProgramFolder() + "/../bin");
    if (!s.app->InitInstance()) {
      s.error = "start-up failed";
      return s;
    }
    s.app->NewDocument();  // File New would ask for the document type
    auto documents = s.app->m_pDocManager->Templates().front()->Documents();
    s.document = documents.empty() ? nullptr : dynamic_cast<CQnMultiTrackDoc*>(documents.front());
    s.view = s.document ? dynamic_cast<CQnMultiTrackView*>(s.document->GetMultiTrackView()) : nullptr;
    if (!s.view) {
      s.error = "no view";
      return s;
    }
    s.frames = static_cast<int64_t>(bench_support::SecondsFrom("VS_BENCH_SECONDS", 3600.0) * kRate);
    ComPtr<IStreamInstance> instance = WriteSignal(s);
    IMultiTrack* multiTrack = s.document->GetMultiTrack();
    ComPtr<ITrack> track;
    if (!instance || multiTrack->RemoveTrack(0) < 0 ||
        multiTrack->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1) < 0 ||
        track->InsertStreamInstance(instance.Get(), 0, 0) < 0) {
      s.error = "not enough free disk for the signal, or the engine refused it";
      return s;
    }
    // The main frame large enough to hold the child frame whole: a window outside its parent's
    // area would not be painted. The child frame sized so that the track pane's client area is
    // 1920 x 200.
    s.app->m_pMainWnd->MoveWindow(0, 0, 2600, 900);
    SizePane(s, 1920, 200);
    s.document->GetEditTool()->SyncRowCount();
    s.document->GetEditTool()->SelectChannelRows(0, -1, 0);
    s.document->GetEditTool()->SetSelection(s.frames / 2, s.frames / 2, 0);
    s.view->OnFitToWindow();
    // The windows are exposed, and so painted, once the system's events of their showing are in.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    return s;
  }();
  return b;
}

// Raw zoom 0 stands for Fit.
void SetZoom(Bench& b, int64_t raw, bool quick) {
  b.app->Defaults().waveShowMode = quick ? 0 : 1;
  ViewNavigator navigator = b.view->Navigator();
  b.view->State().rawZoom = raw ? raw : navigator.ZoomToFit(0, true);
  navigator.SetScrollOrigin(raw ? b.frames / 3 : 0);
  b.view->UpdateHorzScrollBar();
  ::UpdateWindow(b.view->Pane().m_hWnd);
}

void BM_ViewRepaint(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  SetZoom(b, state.range(0), state.range(1) != 0);
  HWND pane = b.view->Pane().m_hWnd;
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    ::InvalidateRect(pane, nullptr, FALSE);
    ::UpdateWindow(pane);
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  // Each pass must have painted the whole client area; a figure without paints means nothing.
  RECT client{}, left{};
  ::GetClientRect(pane, &client);
  const RECT& painted = b.view->Pane().LastPaint();
  if (::GetUpdateRect(pane, &left, FALSE) || painted.right - painted.left != client.right ||
      painted.bottom - painted.top != client.bottom) {
    state.SkipWithError("the track pane did not paint");
  }
  state.counters["repaint_ms"] = total / static_cast<double>(state.iterations());
  state.counters["samples_per_pixel"] = b.view->Geometry().GetZoom();
}
// 1/8, 1, 64, 1023, 1024, 16384 samples per pixel and Fit; quick 0 and 1. At 1023 the columns are
// folded from the samples, at 1024 from the peak files.
BENCHMARK(BM_ViewRepaint)
    ->ArgsProduct({{8, 64, 64 * 64, 64 * 1023, 64 * 1024, 64 * 16384, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// Lines to the right and back at zoom 1024, each with the strip's paint.
void TimeLineScrolls(Bench& b, benchmark::State& state) {
  SetZoom(b, 64 * 1024, true);
  HWND pane = b.view->Pane().m_hWnd;
  HWND bar = b.view->HorzBar().m_hWnd;
  double total = 0;
  int code = kScrollLineDown;
  for (auto _ : state) {
    const auto start = Clock::now();
    b.view->SendMessage(WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(bar));
    ::UpdateWindow(pane);
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    code = code == kScrollLineDown ? kScrollLineUp : kScrollLineDown;
  }
  state.counters["scroll_ms"] = total / static_cast<double>(state.iterations());
}

// One line to the right, then back, each with the strip's paint.
void BM_ViewLineScroll(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  TimeLineScrolls(b, state);
}
BENCHMARK(BM_ViewLineScroll)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The same over a pane of 1912, whose line (239 px) is no whole number of the ruler pattern's
// tiles: the ruler cannot move its pixels and paints whole, as at most widths.
void BM_ViewLineScrollRulerRepainted(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  SizePane(b, 1912, 200);
  TimeLineScrolls(b, state);
  RECT client{};
  ::GetClientRect(b.view->Ruler().m_hWnd, &client);
  const RECT& painted = b.view->Ruler().LastPaint();
  if (painted.right - painted.left != client.right) state.SkipWithError("the ruler did not paint whole");
  SizePane(b, 1920, 200);
  ::UpdateWindow(b.view->Pane().m_hWnd);
}
BENCHMARK(BM_ViewLineScrollRulerRepainted)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The peer: ffmpeg reads every sample of the same data into a 1920 x 200 picture.
void BM_FfmpegShowwavespic(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty() || !bench_support::RunQuiet("command -v ffmpeg")) {
    state.SkipWithError(b.error.empty() ? "no ffmpeg" : b.error.c_str());
    return;
  }
  const std::string out = bench_support::ScratchFolder("vs-view-redraw") + "/waves.png";
  const std::string command = "ffmpeg -v error -nostdin -y -f s16le -ar 44100 -ac 2 -i " + b.dataFile +
                              " -filter_complex showwavespic=s=1920x200 -frames:v 1 " + out;
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!bench_support::RunQuiet(command)) state.SkipWithError("ffmpeg failed");
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  state.counters["picture_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FfmpegShowwavespic)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor: the Fit row's strokes and connectors drawn with QPainter on a QImage.
void BM_QPainterFloor(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  SetZoom(b, 0, true);
  const ViewGeometry g = b.view->Geometry();
  const TrackStrokes strokes = WaveformStrokes(g).Track(0, g.ClientRect());
  QImage image(1920, 200, QImage::Format_RGB32);
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::darkBlue);
    for (const ChannelStrokes& row : strokes.rows) {
      for (const WaveColumn& c : row.columns) {
        p.drawLine(c.x, c.y1, c.x, c.y2);
        p.drawLine(c.toPreviousMinimum.x1, c.toPreviousMinimum.y1, c.toPreviousMinimum.x2, c.toPreviousMinimum.y2);
        if (c.hasToPreviousMaximum) {
          p.drawLine(c.toPreviousMaximum.x1, c.toPreviousMaximum.y1, c.toPreviousMaximum.x2, c.toPreviousMaximum.y2);
        }
      }
    }
    p.end();
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  state.counters["draw_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_QPainterFloor)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Bench& b = TheBench();
  if (b.document) b.document->m_bModified = FALSE;
  if (b.app && b.app->m_pMainWnd && b.app->m_pMainWnd->m_hWnd) b.app->m_pMainWnd->DestroyWindow();
  if (b.app) b.app->ExitInstance();
  return 0;
}
