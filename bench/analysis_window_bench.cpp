// The frequency analysis window end to end, from the track's sample source: ten minutes of 44.1 kHz
// stereo 16-bit audio selected (VS_BENCH_SECONDS sets the length) analysed at N = 65536 with its
// progress through the main frame, in times real time; the same samples only read from the
// sample source, block by block, which bounds it; and one playback-following analysis at
// N = 1024, in microseconds. Beside them, from the same run: ffmpeg's aspectralstats at the same
// window size on the same samples (the engine's data file, read as raw PCM). The editor runs
// offscreen with its real application.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "stream_instance_bench.h"
#include "com/com_ptr.h"
#include "common/registry/settings_store.h"
#include "common/wave/wave_format.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/tools/analysis/qn_analize_frame.h"
#include "editor/tools/analysis/qn_analize_wnd.h"
#include "editor/view/multitrack_view.h"
#include "engine/core/engine_exports.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "kernel/modules.h"
#include "ui/ui_start.h"

namespace {

using vs::com::ComPtr;

constexpr DWORD kRate = 44100;

// One instance serves all the benchmarks here. A non-empty error means set-up stopped part way and
// later members may be unset, so each benchmark tests it before touching anything else. The
// document, view and window are plain pointers looked up from the application, which must outlive
// their use.
struct Bench {
  std::unique_ptr<CQnApp> app;
  CQnMultiTrackDoc* document = nullptr;
  CQnMultiTrackView* view = nullptr;
  CQnAnalizeWnd* window = nullptr;
  ComPtr<ITrack> track;
  std::string dataFile;
  // Set only when the engine's data file has exactly the size of the samples. ffmpeg is told to
  // read that file as headerless PCM, so its benchmark is skipped otherwise.
  bool rawData = false;
  int64_t frames = 0;
  std::string error;
};

// Sets the length of the signal and also scales the x_realtime counter, so both always refer to
// the same audio. The default of 600 s gives 600 * 44100 = 26,460,000 frames.
double Seconds() { return bench_support::SecondsFrom("VS_BENCH_SECONDS", 600.0); }

void Isolate() { bench_support::IsolateEditor("analysis-window"); }

// The test audio through the engine's data stream, as a stream instance.
ComPtr<IStreamInstance> WriteSignal(Bench& b) {
  const std::string folder = bench_support::ScratchFolder("vs-analysis-window-signal");
  // A stereo 16-bit frame takes 4 bytes. The check asks for twice that plus 64 MiB, which for
  // 26,460,000 frames is 278,788,864 bytes. An empty pointer reports failure to the caller.
  if (!bench_support::EnoughDisk(folder, static_cast<uint64_t>(b.frames) * 4 * 2 + (64u << 20))) return {};
  const std::vector<int16_t> audio = bench_support::StereoTestAudio(static_cast<size_t>(b.frames), kRate);
  ComPtr<IDataStream> stream;
  if (VnCreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf()) < 0) return {};
  WaveFormat wave;
  wave.SetPcm(kRate, 16, 2);
  if (stream->Create(&wave, 1024) < 0) return {};
  // Counted in samples, not frames or bytes: 131,072 samples are 65,536 stereo frames, or 262,144
  // bytes a write. The last write is shorter when the signal is no multiple of this.
  constexpr size_t kChunk = 2 * 65536;
  for (size_t at = 0; at < audio.size(); at += kChunk) {
    const size_t n = std::min(kChunk, audio.size() - at);
    stream->Write(audio.data() + at, static_cast<DWORD>(n * 2), nullptr);
  }
  stream->Close();
  uint64_t size = 0;
  stream->GetSize(&size);
  const std::string source = folder + "/source.wav";
  // The source file holds only the word RIFF and a newline; the audio itself is in the data
  // stream. The redirection reaches this file because RunQuiet groups the command before
  // discarding its output.
  bench_support::RunQuiet("echo RIFF > " + source);
  bench_support::RegisteredStream made = bench_support::RegisterStreamInstance(stream.Get(), source, 2, 16, kRate);
  b.dataFile = made.dataFile;
  b.rawData = std::filesystem::file_size(made.dataFile) == audio.size() * 2;
  return made.instance;
}

// Built on the first call and kept for the whole process, so a failed set-up is not tried again
// and every later benchmark reports the same error.
Bench& TheBench() {
  static Bench b = [] {
    Bench s;
    // Has to come first: it sets the environment that the UI start and the settings below depend
    // on. It also moves TMPDIR, so the folder WriteSignal asks for later lies inside the isolated
    // one.
    Isolate();
    if (!vs::ui::StartUi()) {
      s.error = "no UI";
      return s;
    }
    // Written before the application starts and its analysis window exists, just as
    // BM_FollowPlayback1024 writes its own size before making its window.
    WriteSettingInt(kSettingsSection, "AnalizeTapSize", 65536);
    InstallMultiTrackView();
    InstallAnalysisWindow();
    s.app = std::make_unique<CQnApp>();
    s.app->SetProgramFolder(vs::kernel::ProgramFolder() + "/../bin");
    if (!s.app->InitInstance()) {
      s.error = "start-up failed";
      return s;
    }
    s.app->NewDocument();  // File New asks for the document type first
    auto documents = s.app->m_pDocManager->Templates().front()->Documents();
    s.document = documents.empty() ? nullptr : dynamic_cast<CQnMultiTrackDoc*>(documents.front());
    s.view = s.document ? dynamic_cast<CQnMultiTrackView*>(s.document->GetMultiTrackView()) : nullptr;
    s.window = dynamic_cast<CQnAnalizeWnd*>(s.app->MainFrame()->GetAnalysisFrame());
    if (!s.view || !s.window) {
      s.error = "no view or no analysis window";
      return s;
    }
    s.frames = static_cast<int64_t>(Seconds() * kRate);
    ComPtr<IStreamInstance> instance = WriteSignal(s);
    IMultiTrack* multiTrack = s.document->GetMultiTrack();
    // The chain stops at the first failure, so a missing signal leaves the document untouched. All
    // of these failures share one message.
    if (!instance || multiTrack->RemoveTrack(0) < 0 ||
        multiTrack->CreateTrack(nullptr, 2, s.track.ReleaseAndGetAddressOf(), -1) < 0 ||
        s.track->InsertStreamInstance(instance.Get(), 0, 0) < 0) {
      s.error = "not enough free disk for the signal, or the engine refused it";
      return s;
    }
    // The track was exchanged through the engine's interface, not the edit tool, so the tool's
    // rows are brought up to date before any are selected.
    s.document->GetEditTool()->SyncRowCount();
    s.document->GetEditTool()->SelectChannelRows(0, -1, 0);
    s.document->GetEditTool()->SetSelection(0, s.frames, 1);
    s.window->SetView(static_cast<CView*>(s.view));
    return s;
  }();
  return b;
}

// Call it after the timing loop, when the iteration count is final. The library divides the value
// by the elapsed time: three runs over 600 s of audio are 1800 s, and if they took 2 s the counter
// shows 900.
void SetRealTime(benchmark::State& state) {
  state.counters["x_realtime"] = benchmark::Counter(Seconds() * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_AnalyzeSelection65536(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  for (auto _ : state) {
    b.window->OnRefresh();
    // The count is compared as soon as OnRefresh returns, so a run that read only part of the
    // selection is reported as an error.
    if (b.window->FramesFed() != b.frames) state.SkipWithError("the selection was not read whole");
  }
  SetRealTime(state);
}

// The floor: the same blocks read from the sample source, nothing analysed.
void BM_ReadSelectionOnly(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  // 65,536 frames of 4 bytes, the block size of the analysis this benchmark is compared with.
  std::vector<BYTE> block(65536 * 4);
  for (auto _ : state) {
    ComPtr<ITrackSampleSource> source;
    b.track->GetSampleSource(source.ReleaseAndGetAddressOf(), 0);
    ComPtr<IPositionControl> position;
    source->QueryInterface(IID_IPositionControl, reinterpret_cast<void**>(position.ReleaseAndGetAddressOf()));
    const int64_t first = 0, last = -1, start = 0;
    source->SetLoopRange(&first, &last);
    source->Rewind();
    position->SetPosition(&start);
    // Counted in bytes. For ten minutes this is 105,840,000, which full reads cover in 403 blocks
    // of 262,144 bytes and a last one of 195,968.
    int64_t remaining = b.frames * 4;
    while (remaining > 0) {
      DWORD got = 0;
      source->Read(block.data(), static_cast<DWORD>(std::min<int64_t>(remaining, static_cast<int64_t>(block.size()))), &got);
      // A source that runs dry early ends the loop here; without this test it would never finish.
      if (got == 0) break;
      remaining -= got;
    }
    benchmark::DoNotOptimize(block.data());
  }
  SetRealTime(state);
}

void BM_FollowPlayback1024(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  WriteSettingInt(kSettingsSection, "AnalizeTapSize", 1024);
  CQnAnalizeWnd follower;  // no window of its own: nothing is painted
  follower.SetView(static_cast<CView*>(b.view));
  // No playback is started here; clearing the flag by hand stands in for it while the loop runs,
  // and it is set again afterwards because the view is shared.
  b.view->State().playbackEnded = false;
  int64_t at = 0;
  for (auto _ : state) {
    follower.Analyze(at);
    // Each step moves 2910 frames, about 66 ms. The remainder keeps the position at or below
    // b.frames - 1025, so 1024 frames from there stay inside the signal. This needs a signal
    // longer than 1024 frames.
    at = (at + 2910) % (b.frames - 1024);
  }
  b.view->State().playbackEnded = true;
  // Holds only if the count is that of the last Analyze call and not a sum over the loop.
  if (follower.FramesFed() != 1024) state.SkipWithError("more than one block was read");
}

void BM_FfmpegAspectralstats65536(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty() || !b.rawData) {
    state.SkipWithError(b.error.empty() ? "the data file is not raw PCM" : b.error.c_str());
    return;
  }
  // The sample format, rate and channel count must match what WriteSignal wrote, since a raw file
  // carries no description of itself. The time measured includes starting the process.
  const std::string command = "ffmpeg -nostdin -threads 1 -filter_threads 1 -f s16le -ar 44100 -ac 2 -i " + b.dataFile +
                              " -af aspectralstats=win_size=65536:overlap=0 -f null -";
  for (auto _ : state) {
    if (!bench_support::RunQuiet(command)) state.SkipWithError("ffmpeg failed");
  }
  SetRealTime(state);
}

BENCHMARK(BM_AnalyzeSelection65536)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadSelectionOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Wall time matters most here: ffmpeg works in a child process, whose CPU time would not show in
// this one's.
BENCHMARK(BM_FfmpegAspectralstats65536)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FollowPlayback1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
