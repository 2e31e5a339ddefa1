// Go to Maximum Point and Go to Zero Crossing over an hour of 44.1 kHz stereo 16-bit audio
// (VS_BENCH_SECONDS sizes it), read through the track's range source with one-second blocks. The
// zero crossing runs on a silent track, its worst case: no crossing stops it, so both directions
// read everything. Beside them, from the same run: `sox signal.wav -n stat` over the same samples,
// which scans every sample for its maximum amplitude.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "editor/viewmodel/sample_search.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/stream_instance_mgr.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_interfaces.h"

namespace {

using Clock = std::chrono::steady_clock;
using vs::com::ComPtr;

constexpr DWORD kRate = 44100;

struct Signal {
  ComPtr<IStreamInstanceMgr> manager;
  ComPtr<ITrack> track;
  std::string dataFile;
  int64_t frames = 0;
  std::string error;
};

// A track over `frames` frames written through the engine's data stream: a tone or silence.
Signal MakeSignal(const char* name, bool silent) {
  Signal s;
  s.frames = static_cast<int64_t>(bench_support::SecondsFrom("VS_BENCH_SECONDS", 3600.0) * kRate);
  const std::string folder = bench_support::ScratchFolder("vs-sample-search");
  if (!bench_support::EnoughDisk(folder, static_cast<uint64_t>(s.frames) * 4 * 3)) {
    s.error = "not enough free disk for the signal";
    return s;
  }
  ComPtr<IDataStream> stream;
  WaveFormat wave;
  wave.SetPcm(kRate, 16, 2);
  if (CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf()) < 0 || stream->Create(&wave, 1024) < 0) {
    s.error = "no data stream";
    return s;
  }
  std::vector<int16_t> chunk(2 * 16384, 0);
  for (int64_t frame = 0; frame < s.frames;) {
    const int64_t n = std::min<int64_t>(16384, s.frames - frame);
    for (int64_t i = 0; i < n; ++i, ++frame) {
      if (silent) continue;
      chunk[2 * i] = static_cast<int16_t>(12000 * std::sin(static_cast<double>(frame) * 0.0627));
      chunk[2 * i + 1] = static_cast<int16_t>(-9000 * std::sin(static_cast<double>(frame) * 0.031));
    }
    stream->Write(chunk.data(), static_cast<DWORD>(n * 4), nullptr);
  }
  stream->Close();
  char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
  stream->GetFileName(dataFile, MAX_PATH - 1);
  stream->GetPeakFileName(peakFile, MAX_PATH - 1);
  s.dataFile = dataFile;
  static std::vector<std::string> files;
  files.push_back(dataFile);
  files.push_back(peakFile);
  if (files.size() == 2) {
    std::atexit([] {
      for (const std::string& f : files) std::remove(f.c_str());
    });
  }
  const std::string source = folder + "/" + name + ".wav";
  bench_support::RunQuiet("echo RIFF > " + source);
  StreamInstanceKey key{};
  std::strncpy(key.path, source.c_str(), MAX_PATH - 1);
  key.channels = 2;
  key.bitsPerSample = 16;
  key.sampleRate = kRate;
  ComPtr<IStreamInstanceMgr> manager;
  ComPtr<IStreamInstance> instance;
  if (GetStreamInstanceMgr(manager.ReleaseAndGetAddressOf()) < 0 ||
      manager->CreateInstance(&key, instance.ReleaseAndGetAddressOf()) < 0 || instance->SetFiles(dataFile, peakFile) < 0 ||
      CreateTrack(name, ClipFormat{kRate, 16, 2}, s.track.ReleaseAndGetAddressOf()) < 0 ||
      s.track->InsertStreamInstance(instance.Get(), 0, 0) < 0) {
    s.error = "the engine refused the signal";
  }
  s.manager = manager;
  return s;
}

Signal& Tone() {
  static Signal s = MakeSignal("tone", false);
  return s;
}
Signal& Silence() {
  static Signal s = MakeSignal("silence", true);
  return s;
}

SearchChannel ChannelOf(const Signal& s) {
  SearchChannel c;
  c.track = s.track.Get();
  c.channels = 2;
  c.bitsPerSample = 16;
  c.dataEnd = s.frames;
  return c;
}

void BM_GoToMaximumPoint(benchmark::State& state) {
  Signal& s = Tone();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const SearchChannel c = ChannelOf(s);
  DWORD frames = 0;
  std::vector<uint8_t> buffer = AllocateSearchBuffer(c, kRate, kRate, &frames);
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const int64_t p = ScanMaximum(c, 0, s.frames, buffer, frames, nullptr, "");
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (p < 0) state.SkipWithError("the search failed");
  }
  state.counters["search_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GoToMaximumPoint)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both directions from the middle of the silent track, as the command runs them.
void BM_GoToZeroCrossingOnSilence(benchmark::State& state) {
  Signal& s = Silence();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const SearchChannel c = ChannelOf(s);
  DWORD frames = 0;
  std::vector<uint8_t> buffer = AllocateSearchBuffer(c, kRate, kRate, &frames);
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const int64_t u = ScanZeroCrossing(c, -1, s.frames / 2, buffer, frames);
    const int64_t w = ScanZeroCrossing(c, +1, s.frames / 2, buffer, frames);
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (u != 0 || w != s.frames - 1) state.SkipWithError("silence gave a crossing");
  }
  state.counters["search_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GoToZeroCrossingOnSilence)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: sox scans every sample of the same tone for its maximum amplitude.
void BM_SoxStat(benchmark::State& state) {
  Signal& s = Tone();
  if (!s.error.empty() || !bench_support::RunQuiet("command -v sox")) {
    state.SkipWithError(s.error.empty() ? "no sox" : s.error.c_str());
    return;
  }
  const std::string command = "sox -t raw -r 44100 -e signed -b 16 -c 2 " + s.dataFile + " -n stat";
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!bench_support::RunQuiet(command)) state.SkipWithError("sox failed");
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  state.counters["stat_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SoxStat)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
