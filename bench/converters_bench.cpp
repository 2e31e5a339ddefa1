// Sample conversions between every pair of depths, copying and in place, in samples per second:
// a stereo buffer of 32768 frames (64 KiB to 256 KiB), about 0.7 s of 48 kHz audio, the size a
// stream's packets stay within.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/wave/sample_converter.h"
#include "common/wave/wave_format.h"

namespace {

constexpr DWORD kFrames = 32768;
constexpr WORD kChannels = 2;

struct Depth {
  const char* name;
  size_t bytes;
  WaveFormat format;
};

std::vector<Depth> Depths() {
  std::vector<Depth> depths(6);
  depths[0] = {"8", 1, {}};
  depths[0].format.SetPcm(48000, 8, kChannels);
  depths[1] = {"16", 2, {}};
  depths[1].format.SetPcm(48000, 16, kChannels);
  depths[2] = {"20", 3, {}};
  depths[2].format.SetExtensiblePcm(48000, 20, kChannels, 0, 0);
  depths[3] = {"24", 3, {}};
  depths[3].format.SetPcm(48000, 24, kChannels);
  depths[4] = {"32", 4, {}};
  depths[4].format.SetPcm(48000, 32, kChannels);
  depths[5] = {"float", 4, {}};
  depths[5].format.SetFloat32(48000, kChannels);
  return depths;
}

// Source samples within full scale, so float inputs exercise the arithmetic rather than the limits.
std::vector<BYTE> Input(const Depth& from) {
  std::mt19937 random(1);
  std::vector<BYTE> bytes(kFrames * kChannels * from.bytes);
  if (from.format.IsFloat()) {
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    for (size_t i = 0; i < kFrames * kChannels; ++i) {
      const float f = level(random);
      std::memcpy(bytes.data() + 4 * i, &f, 4);
    }
  } else {
    for (BYTE& b : bytes) b = static_cast<BYTE>(random());
  }
  return bytes;
}

void Run(benchmark::State& state, const Depth& from, const Depth& to, bool inPlace) {
  SampleConverter converter;
  converter.SetSource(&from.format);
  converter.SetTarget(&to.format);
  const std::vector<BYTE> input = Input(from);
  std::vector<BYTE> buffer(kFrames * kChannels * std::max(from.bytes, to.bytes));
  if (inPlace) {
    for (auto _ : state) {
      // Fresh source samples each round; the copy is timed apart and taken off.
      state.PauseTiming();
      std::memcpy(buffer.data(), input.data(), input.size());
      state.ResumeTiming();
      converter.ConvertInPlace(buffer.data(), kFrames);
      benchmark::DoNotOptimize(buffer.data());
      benchmark::ClobberMemory();
    }
  } else {
    for (auto _ : state) {
      converter.Convert(input.data(), kFrames, buffer.data());
      benchmark::DoNotOptimize(buffer.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
  state.SetBytesProcessed(state.iterations() * kFrames * kChannels * from.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Depth> depths = Depths();
  for (const Depth& from : depths) {
    for (const Depth& to : depths) {
      for (bool inPlace : {false, true}) {
        SampleConverter probe;
        probe.SetSource(&from.format);
        probe.SetTarget(&to.format);
        // Pairs that need no change have nothing to do in place.
        if (inPlace && !probe.ConvertsInPlace()) continue;
        const std::string name = std::string("converters/") + from.name + "->" + to.name + (inPlace ? "/in_place" : "/copy");
        benchmark::RegisterBenchmark(name.c_str(), [&from, &to, inPlace](benchmark::State& state) {
          Run(state, from, to, inPlace);
        })->MinTime(0.1);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
