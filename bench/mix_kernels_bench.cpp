// The float mix kernels in memory: 32 stereo float tracks at 48 kHz mixed into a stereo bus with
// static gains and with gains read from envelopes every block, and into a 5.1 bus with the LFE
// low-pass on. The figure is times real time on one core (seconds of song mixed per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/envelope.h"
#include "engine/mixing/mix_kernel.h"

namespace {

constexpr DWORD kRate = 48000;
constexpr size_t kTracks = 32;
constexpr size_t kBlock = 1024;
constexpr size_t kSourceFrames = kRate;  // one second of distinct audio per track, played round

struct Song {
  std::vector<std::vector<float>> sources;
  std::vector<vs::com::ComPtr<IMixKernel>> kernels;
  std::vector<vs::com::ComPtr<IEnvelope>> volumes, pans;
};

Song MakeSong(WORD bus) {
  Song song;
  for (size_t t = 0; t < kTracks; ++t) {
    std::vector<float> source(2 * kSourceFrames);
    for (size_t i = 0; i < kSourceFrames; ++i) {
      source[2 * i] = 0.5f * static_cast<float>(std::sin(0.01 * (t + 1) * i));
      source[2 * i + 1] = 0.5f * static_cast<float>(std::cos(0.013 * (t + 1) * i));
    }
    song.sources.push_back(std::move(source));
    vs::com::ComPtr<IMixKernel> kernel;
    CreateMixKernel(kernel.ReleaseAndGetAddressOf(), 2, bus);
    kernel->SetMaxFrames(kBlock);
    kernel->SetSampleRate(kRate);
    kernel->ResetFilter();
    song.kernels.push_back(kernel);
    vs::com::ComPtr<IEnvelope> volume, pan;
    CEnvelope::Create(nullptr, volume.ReleaseAndGetAddressOf());
    CEnvelope::Create(nullptr, pan.ReleaseAndGetAddressOf());
    // A fade in, a dip and a sweep across the stereo field, points every few seconds.
    for (int64_t at = 0; at < 600 * kRate; at += 3 * kRate) {
      volume->InsertPoint(at, 0.5f + 0.4f * static_cast<float>(std::sin(0.3 * at / kRate + t)));
      pan->InsertPoint(at, 0.8f * static_cast<float>(std::cos(0.2 * at / kRate + t)));
    }
    song.volumes.push_back(volume);
    song.pans.push_back(pan);
  }
  return song;
}

template <WORD kBus, bool kEnvelopes>
void MixTracks(benchmark::State& state) {
  Song song = MakeSong(kBus);
  std::vector<float> bus(kBus * kBlock);
  float peaks[6];
  const MixParams fixed{0.8f, 0.25f, 0.1f, 0.5f, 0.7f};
  int64_t position = 0;
  size_t frames = 0;
  for (auto _ : state) {
    std::memset(bus.data(), 0, bus.size() * sizeof(float));
    const size_t at = static_cast<size_t>(position % kSourceFrames);
    const size_t n = std::min(kBlock, kSourceFrames - at);
    for (size_t t = 0; t < kTracks; ++t) {
      MixParams params = fixed;
      if (kEnvelopes) {
        song.volumes[t]->GetValueAt(position, &params.level);
        song.pans[t]->GetValueAt(position, &params.leftRight);
      }
      song.kernels[t]->Mix(song.sources[t].data() + 2 * at, bus.data(), static_cast<DWORD>(n * 8), &params, 100, 1, peaks);
    }
    benchmark::DoNotOptimize(bus.data());
    benchmark::ClobberMemory();
    position += static_cast<int64_t>(n);
    frames += n;
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void StereoStatic(benchmark::State& state) { MixTracks<2, false>(state); }
void StereoEnvelopes(benchmark::State& state) { MixTracks<2, true>(state); }
void SurroundStatic(benchmark::State& state) { MixTracks<6, false>(state); }
void SurroundEnvelopes(benchmark::State& state) { MixTracks<6, true>(state); }

BENCHMARK(StereoStatic)->Name("MixKernels/32StereoTracks/StereoBus/StaticGains");
BENCHMARK(StereoEnvelopes)->Name("MixKernels/32StereoTracks/StereoBus/Envelopes");
BENCHMARK(SurroundStatic)->Name("MixKernels/32StereoTracks/SurroundBus/StaticGains");
BENCHMARK(SurroundEnvelopes)->Name("MixKernels/32StereoTracks/SurroundBus/Envelopes");

}  // namespace

BENCHMARK_MAIN();
