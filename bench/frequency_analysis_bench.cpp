// The frequency analysis engine in times real time on one core: ten minutes of 44.1 kHz stereo
// 16-bit audio (VS_ANALYSIS_BENCH_SECONDS sets the length) at N = 65536 without overlap and at
// N = 1024 with 512 frames of overlap, beside ffmpeg's aspectralstats with the same window size and
// overlap on the same audio as a WAV file (made after a free-disk check, removed at exit); and one
// 1024-point analysis as the analysis window makes it on each 66 ms playback tick, in microseconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/dsp/frequency_analyzer.h"

namespace {

constexpr int kRate = 44100;

double Seconds() { return bench_support::SecondsFrom("VS_ANALYSIS_BENCH_SECONDS", 600.0); }

const std::vector<int16_t>& Audio() {
  static const std::vector<int16_t> audio = bench_support::StereoTestAudio(static_cast<size_t>(Seconds() * kRate), kRate);
  return audio;
}

std::string gWav;

// The audio as a WAV file for ffmpeg; empty with `skipped` set when it can't be made.
const std::string& WavFile(std::string* skipped) {
  if (!gWav.empty()) return gWav;
  const std::string folder = bench_support::ScratchFolder("vs_analysis_bench");
  const std::vector<int16_t>& audio = Audio();
  const uint64_t bytes = audio.size() * 2;
  if (!bench_support::EnoughDisk(folder, 2 * bytes + (64u << 20))) {
    *skipped = "not enough free disk";
    return gWav;
  }
  uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
  auto put = [&](size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) header[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(4, static_cast<uint32_t>(36 + bytes), 4);
  put(24, kRate, 4);
  put(28, kRate * 4, 4);
  put(32, 4, 2);
  put(34, 16, 2);
  std::memcpy(header + 36, "data", 4);
  put(40, static_cast<uint32_t>(bytes), 4);
  const std::string path = folder + "/input.wav";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(bytes));
  if (!out) {
    *skipped = "cannot write " + path;
    return gWav;
  }
  gWav = path;
  return gWav;
}

void SetCounters(benchmark::State& state) {
  state.counters["x_realtime"] = benchmark::Counter(Seconds() * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void Analyse(benchmark::State& state, int n, int overlap) {
  const std::vector<int16_t>& audio = Audio();
  const int frames = static_cast<int>(audio.size() / 2);
  for (auto _ : state) {
    FrequencyAnalyzer engine;
    engine.SetSampleRate(kRate);
    engine.SetChannels(2);
    engine.SetFftSize(n);
    engine.SetOverlap(overlap);
    engine.SetWindowType(FrequencyAnalyzer::kHanning);
    if (!engine.Begin() || !engine.Feed(audio.data(), frames) || !engine.End()) state.SkipWithError("analysis failed");
    benchmark::DoNotOptimize(engine.GetNarrowBandPower());
  }
  SetCounters(state);
}

void Ffmpeg(benchmark::State& state, int n, const char* overlap) {
  std::string skipped;
  const std::string& input = WavFile(&skipped);
  if (input.empty()) {
    state.SkipWithError(skipped.c_str());
    return;
  }
  const std::string command = "ffmpeg -nostdin -threads 1 -filter_threads 1 -i " + input +
                              " -af aspectralstats=win_size=" + std::to_string(n) + ":overlap=" + overlap + " -f null -";
  for (auto _ : state) {
    if (!bench_support::RunQuiet(command)) state.SkipWithError("ffmpeg failed");
  }
  SetCounters(state);
}

void Analyse65536(benchmark::State& state) { Analyse(state, 65536, 0); }
void Analyse1024Overlap512(benchmark::State& state) { Analyse(state, 1024, 512); }
void FfmpegAspectralstats65536(benchmark::State& state) { Ffmpeg(state, 65536, "0"); }
void FfmpegAspectralstats1024Overlap512(benchmark::State& state) { Ffmpeg(state, 1024, "0.5"); }

// One tick of the analysis window: a fresh 1024-point analysis of the 1024 frames at the play
// position.
void PlaybackTick1024(benchmark::State& state) {
  const std::vector<int16_t>& audio = Audio();
  size_t at = 0;
  FrequencyAnalyzer engine;
  engine.SetSampleRate(kRate);
  engine.SetChannels(2);
  engine.SetFftSize(1024);
  engine.SetWindowType(FrequencyAnalyzer::kHanning);
  for (auto _ : state) {
    if (!engine.Begin() || !engine.Feed(audio.data() + 2 * at, 1024) || !engine.End()) state.SkipWithError("failed");
    at = (at + 2910) % (audio.size() / 2 - 1024);
    benchmark::DoNotOptimize(engine.GetNarrowBandPower());
  }
}

BENCHMARK(Analyse65536)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegAspectralstats65536)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(Analyse1024Overlap512)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegAspectralstats1024Overlap512)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(PlaybackTick1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct Cleanup {
  ~Cleanup() {
    if (!gWav.empty()) std::remove(gWav.c_str());
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
