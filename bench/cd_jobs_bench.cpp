// The Burn CD jobs against a burn module object of the benchmark's own, on one core: window mode
// rendering a 74-minute stereo document (VS_CD_JOBS_SECONDS sets another length) into one CD WAV
// file per 5 minutes, beside sox's `trim 0 300 : newfile : restart` of the same audio; file mode
// converting ten 48 kHz 24-bit files (VS_CD_JOBS_FILE_SECONDS each) to CD WAV files, beside sox
// converting the same ten; and the longest wait of a message posted to the dialog's window every
// 5 ms while a job runs, rendering, converting and writing, and while the Burn CD dialog reads a
// drive's speeds again after a media arrival found it not ready. The first two are bound by the disk.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/document_bench.h"
#include "editor/kit/program_dll.h"
#include "editor/tools/cd/cd_burn_dialog.h"
#include "editor/tools/cd/tests/cd_job_fakes.h"
#include "editor/tools/cd/tests/fake_burn_module.h"
#include "kernel/modules.h"
#include "kernel/paths.h"
#include "user/device_change.h"

namespace {

using cdjobs_test::FakeBurnModule;
using cdjobs_test::PumpUntil;
using cdjobs_test::TestSite;

double gRender = 0, gSoxSplit = 0, gConvert = 0, gSoxConvert = 0, gGapMs = -1, gRetryGapMs = -1;
int gRetryReads = 0;
double gFileSeconds = 0;

const document_bench::ToneFolder& Tone() {
  static const document_bench::ToneFolder tone =
      document_bench::MakeToneFolder("VS_CD_JOBS_SECONDS", 74 * 60, "vs_cd_jobs_bench", 3.2);
  return tone;
}

document_bench::ToneDocument gDocument(&Tone, VS_BIN_DIR);

CdBurnTarget Target(FakeBurnModule& module) {
  CdBurnTarget target;
  target.module = &module;
  target.drive = 'R';
  target.writableMedia = cd_burn::kMaskCdR | cd_burn::kMaskCdRw;
  return target;
}

// Tracks of five minutes over the document, as the dialog cuts them.
std::vector<CdBurnTrack> WindowTracks(int64_t total) {
  std::vector<CdBurnTrack> tracks;
  for (int64_t start = 0; start < total; start += 300 * 44100) {
    CdBurnTrack track;
    track.number = static_cast<int32_t>(tracks.size() + 1);
    track.preGap = tracks.empty() ? 2 : 0;
    track.start = start;
    track.end = std::min<int64_t>(total, start + 300 * 44100);
    track.length = (track.end - track.start) * kHundredNsPerSecond / 44100;
    tracks.push_back(track);
  }
  return tracks;
}

size_t FilesIn(const std::string& folder) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

void WindowRender(benchmark::State& state) {
  CQnMultiTrackDoc* doc = gDocument.Ready(state);
  if (!doc) return;
  const std::vector<CdBurnTrack> tracks = WindowTracks(doc->GetTotalLength());
  gRender = bench_support::TimeRuns(state, [&] {
    FakeBurnModule module;
    module.freeFrames = 400000;
    size_t handed = 0;
    module.onPrepare = [&](const char*) { ++handed; };
    TestSite site(nullptr);
    CdBurnJob job(site);
    site.timer = [&job](UINT_PTR id) { job.OnTimer(id); };
    // The render runs inside the call; the fake module's job then ends at its first poll.
    const bool started = job.BurnDocument(Target(module), tracks, doc);
    return started && handed == tracks.size() && PumpUntil([&] { return !job.Running(); });
  }, "the render failed");
  state.counters["x_realtime"] = Tone().seconds / gRender;
}

void SoxSplit(benchmark::State& state) {
  if (!Tone().skipped.empty()) return state.SkipWithError(Tone().skipped.c_str());
  const std::string folder = Tone().folder + "/sox-split/";
  const size_t expected = static_cast<size_t>((Tone().seconds + 299) / 300);
  gSoxSplit = bench_support::TimeRuns(state, [&] {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return bench_support::RunQuiet("sox " + Tone().input + " " + folder + "out.wav trim 0 300 : newfile : restart") &&
           FilesIn(folder) == expected;
  }, "sox failed");
  std::filesystem::remove_all(folder);
  state.counters["x_realtime"] = Tone().seconds / gSoxSplit;
}

// Ten files of 48 kHz, 24 bits, 2 channels.
std::vector<CdBurnTrack> TenFiles() {
  static const std::vector<CdBurnTrack> files = [] {
    gFileSeconds = bench_support::SecondsFrom("VS_CD_JOBS_FILE_SECONDS", 60);
    std::vector<CdBurnTrack> made;
    const std::string folder = Tone().folder + "/files/";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 10; ++i) {
      CdBurnTrack track;
      track.number = i + 1;
      track.preGap = i == 0 ? 2 : 0;
      track.folder = folder;
      track.fileName = "file" + std::to_string(i) + ".wav";
      track.length = static_cast<int64_t>(gFileSeconds * kHundredNsPerSecond);
      if (!bench_support::RunQuiet("sox -n -r 48000 -b 24 -c 2 " + folder + track.fileName + " synth " +
                                   std::to_string(gFileSeconds) + " sine 300 sine 500")) {
        return std::vector<CdBurnTrack>{};
      }
      made.push_back(track);
    }
    return made;
  }();
  return files;
}

void FileConvert(benchmark::State& state) {
  if (!gDocument.Ready(state)) return;
  const std::vector<CdBurnTrack> files = TenFiles();
  if (files.empty()) return state.SkipWithError("sox could not make the files");
  gConvert = bench_support::TimeRuns(state, [&] {
    FakeBurnModule module;
    module.freeFrames = 400000;
    bool handed = false;
    module.onPrepare = [&](const char*) { handed = true; };
    TestSite site(nullptr);
    CdBurnJob job(site);
    site.timer = [&job](UINT_PTR id) { job.OnTimer(id); };
    site.convert = [&job](WPARAM code, LPARAM tag) { job.OnConvertNotify(code, tag); };
    return job.BurnFiles(Target(module), files) && PumpUntil([&] { return handed; }, 600) &&
           PumpUntil([&] { return !job.Running(); });
  }, "the conversion failed");
  state.counters["x_realtime"] = 10 * gFileSeconds / gConvert;
}

void SoxConvert(benchmark::State& state) {
  const std::vector<CdBurnTrack> files = TenFiles();
  if (files.empty()) return state.SkipWithError("sox could not make the files");
  const std::string folder = Tone().folder + "/sox-files/";
  gSoxConvert = bench_support::TimeRuns(state, [&] {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const CdBurnTrack& track : files) {
      if (!bench_support::RunQuiet("sox " + track.folder + track.fileName + " -r 44100 -b 16 -c 2 " + folder +
                                   track.fileName)) {
        return false;
      }
    }
    return true;
  }, "sox failed");
  std::filesystem::remove_all(folder);
  state.counters["x_realtime"] = 10 * gFileSeconds / gSoxConvert;
}

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A thread posts a stamped message to the job's window every 5 ms; the window notes how long each
// waited. The job renders a 5-minute window, then writes against a module that runs 2 s; then a
// file job converts two files and writes.
void MessageGap(benchmark::State& state) {
  CQnMultiTrackDoc* doc = gDocument.Ready(state);
  if (!doc) return;
  const std::vector<CdBurnTrack> files = TenFiles();
  if (files.empty()) return state.SkipWithError("sox could not make the files");
  static const UINT kPing = RegisterWindowMessageA("VsCdJobsBenchPing");
  double longest = 0;
  for (auto _ : state) {
    FakeBurnModule module;
    module.freeFrames = 400000;
    for (int i = 0; i < 20; ++i) module.statuses.push_back({10, i, 20});
    module.statuses.push_back({0, 20, 20});
    TestSite site(nullptr);
    site.other = [&](UINT message, WPARAM, LPARAM stamp) {
      if (message != kPing) return false;
      longest = std::max(longest, NowMs() - static_cast<double>(stamp) / 1000.0);
      return true;
    };
    std::atomic<bool> running{true};
    std::thread pinger([&] {
      while (running) {
        PostMessage(site.JobWindow(), kPing, 0, static_cast<LPARAM>(NowMs() * 1000.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    {
      CdBurnJob job(site);
      site.timer = [&job](UINT_PTR id) { job.OnTimer(id); };
      site.convert = [&job](WPARAM code, LPARAM tag) { job.OnConvertNotify(code, tag); };
      const int64_t fiveMinutes = std::min<int64_t>(doc->GetTotalLength(), 300 * 44100);
      if (job.BurnDocument(Target(module), WindowTracks(fiveMinutes), doc)) PumpUntil([&] { return !job.Running(); });
      module.statuses = {{10, 0, 20}, {10, 10, 20}, {0, 20, 20}};
      if (job.BurnFiles(Target(module), {files[0], files[1]})) PumpUntil([&] { return !job.Running(); });
    }
    running = false;
    pinger.join();
    PumpUntil([] { return true; });
  }
  gGapMs = longest;
  state.counters["longest_gap_ms"] = longest;
}

// The Burn CD dialog over the test burn module: on opening it posts itself a media arrival for its
// drive, which the module answers "not ready" from then on; it notes how long each stamped ping
// waited and closes when the last retry has read.
class RetryingBurnDialog final : public CdBurnDialog {
 public:
  static constexpr int kReads = 1 + kSpeedRetries;
  fake_burn::Control* fake = nullptr;
  UINT ping = 0;
  std::atomic<HWND> window{nullptr};
  double longest = 0;
  int reads = 0;

 protected:
  BOOL OnInitDialog() override {
    const BOOL result = CdBurnDialog::OnInitDialog();
    ::PostMessage(m_hWnd, kArrive, 0, 0);
    window = m_hWnd;
    return result;
  }
  // The dialog procedure hands every message to OnWndMsg.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == ping) {
      longest = std::max(longest, NowMs() - static_cast<double>(lParam) / 1000.0);
      // Closed from a ping rather than the timer: the timer's last tick may not pass through here.
      if (arrived_ >= 0) reads = fake->drives[0].speedReads - before_;
      if (arrived_ >= 0 && (reads >= kReads || NowMs() - arrived_ > 10000)) {
        window = nullptr;
        EndDialog(IDCANCEL);
      }
      *result = 0;
      return TRUE;
    }
    if (message == kArrive) {
      fake->drives[0].failing = 1;
      before_ = fake->drives[0].speedReads;
      arrived_ = NowMs();
      DEV_BROADCAST_VOLUME volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << ('D' - 'A'), DBTF_MEDIA};
      ::SendMessage(m_hWnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
      *result = 0;
      return TRUE;
    }
    return CdBurnDialog::OnWndMsg(message, wParam, lParam, result);
  }

 private:
  static constexpr UINT kArrive = WM_APP + 71;
  int before_ = 0;
  double arrived_ = -1;
};

// A thread posts a stamped message to the dialog every 5 ms from a media arrival until its speed
// retries (a read and six more, 500 ms apart, the drive never ready) have ended.
void RetryGap(benchmark::State& state) {
  if (!gDocument.Ready(state)) return;
  const std::string folder = Tone().folder + "/program";
  std::filesystem::create_directories(folder);
  const std::string copy = vs::kernel::LibraryPath(folder + "/VsCdBurn.dll");
  std::filesystem::copy_file(std::string(VS_TEST_DIR) + "/VsCdBurnFake.so", copy,
                             std::filesystem::copy_options::overwrite_existing);
  HMODULE library = LoadLibraryA(copy.c_str());
  auto control = library ? reinterpret_cast<fake_burn::ControlProc>(
                               reinterpret_cast<void*>(GetProcAddress(library, fake_burn::kControlExport)))
                         : nullptr;
  if (!control) return state.SkipWithError("the test burn module could not be loaded");
  static const UINT kPing = RegisterWindowMessageA("VsCdJobsBenchRetryPing");
  double longest = 0;
  int reads = 0;
  for (auto _ : state) {
    fake_burn::Control* fake = control();
    *fake = fake_burn::Control{};
    fake->driveCount = 1;
    fake->drives[0].entry = fake_burn::DriveEntry('D', "VSIM RW", cd_burn::kMaskCdR | cd_burn::kMaskCdRw);
    const int32_t cdr[] = {48, 40, -1}, cdrw[] = {16, 8, -1};
    std::copy(std::begin(cdr), std::end(cdr), fake->drives[0].cdLists);
    std::copy(std::begin(cdrw), std::end(cdrw), fake->drives[0].cdLists + cd_burn::kSpeedListLength);
    SetProgramDllFolder(folder);
    {
      RetryingBurnDialog dialog;
      dialog.fake = fake;
      dialog.ping = kPing;
      std::atomic<bool> running{true};
      std::thread pinger([&] {
        while (running) {
          if (HWND window = dialog.window) PostMessage(window, kPing, 0, static_cast<LPARAM>(NowMs() * 1000.0));
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
      dialog.DoModal();
      running = false;
      pinger.join();
      longest = std::max(longest, dialog.longest);
      reads = dialog.reads;
    }
    SetProgramDllFolder("");
    PumpUntil([] { return true; });
  }
  FreeLibrary(library);
  if (reads < RetryingBurnDialog::kReads) return state.SkipWithError("the dialog did not retry to the end");
  gRetryGapMs = longest;
  gRetryReads = reads;
  state.counters["longest_gap_ms"] = longest;
}

#define VS_CD_JOBS_BENCH(function, name) \
  BENCHMARK(function)->Name("cdjobs/" name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()
VS_CD_JOBS_BENCH(WindowRender, "WindowRenderEvery300s");
VS_CD_JOBS_BENCH(SoxSplit, "SoxTrimNewfile300s");
VS_CD_JOBS_BENCH(FileConvert, "FileModeConvertTen");
VS_CD_JOBS_BENCH(SoxConvert, "SoxConvertTen");
VS_CD_JOBS_BENCH(MessageGap, "LongestMessageGap");
VS_CD_JOBS_BENCH(RetryGap, "LongestMessageGapMediaRetries");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  document_bench::ReportBesidePeer("cd jobs window render into CD files every 300 s", Tone().seconds, gRender,
                                   "sox trim with newfile", gSoxSplit);
  document_bench::ReportBesidePeer("cd jobs file mode converting ten files", 10 * gFileSeconds, gConvert, "sox",
                                   gSoxConvert);
  if (gGapMs >= 0) std::printf("cd jobs longest wait of a message while a job runs: %.1f ms\n", gGapMs);
  if (gRetryGapMs >= 0) {
    std::printf("cd jobs longest wait of a message while media-change retries run (%d reads): %.1f ms\n",
                gRetryReads, gRetryGapMs);
  }
  gDocument.Close();
  benchmark::Shutdown();
  std::filesystem::remove_all(Tone().folder);
  return 0;
}
