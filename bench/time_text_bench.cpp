// Time texts: FormatTimeValue and ParseTimeByUnit of a million positions in each of the six units,
// beside libavutil's av_timecode_make_string for the time-code unit (the same frames, 29.97
// drop-frame and 25 fps), in the same run. Counters: nanoseconds per call.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <string>
#include <vector>

#include "editor/kit/time_text.h"

namespace {

constexpr int kCalls = 1000000;
constexpr DWORD kRate = 48000;

// A million positions spread over ten hours, the same every run.
const std::vector<int64_t>& Positions() {
  static const std::vector<int64_t> positions = [] {
    std::vector<int64_t> p(kCalls);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& v : p) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = static_cast<int64_t>(x % (uint64_t{kRate} * 36000));
    }
    return p;
  }();
  return positions;
}

struct Unit {
  const char* name;
  UINT unit;
  double fps;
};
constexpr Unit kUnits[] = {{"hms", kTimeUnitHms, 30},         {"seconds", kTimeUnitSeconds, 30},
                           {"milliseconds", kTimeUnitMilliseconds, 30}, {"samples", kTimeUnitSamples, 30},
                           {"frames", kTimeUnitFrames, 30},   {"timecode2997", kTimeUnitTimeCode, 29.97},
                           {"timecode25", kTimeUnitTimeCode, 25}};

// Seconds per call, shown by the library in its own unit (ns).
void PerCall(benchmark::State& state) {
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Format(benchmark::State& state) {
  const Unit& u = kUnits[state.range(0)];
  state.SetLabel(u.name);
  std::string text;
  size_t bytes = 0;
  for (auto _ : state) {
    for (int64_t p : Positions()) {
      FormatTimeValue(text, kRate, u.unit, u.fps, p);
      bytes += text.size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  PerCall(state);
}
BENCHMARK(BM_Format)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Parse(benchmark::State& state) {
  const Unit& u = kUnits[state.range(0)];
  state.SetLabel(u.name);
  std::vector<std::string> texts;
  texts.reserve(kCalls);
  for (int64_t p : Positions()) {
    std::string text;
    FormatTimeValue(text, kRate, u.unit, u.fps, p);
    texts.push_back(std::move(text));
  }
  int64_t sum = 0;
  for (auto _ : state) {
    for (const std::string& t : texts) sum += ParseTimeByUnit(t.c_str(), kRate, u.unit, u.fps, 0);
  }
  benchmark::DoNotOptimize(sum);
  PerCall(state);
}
BENCHMARK(BM_Parse)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: libavutil's text of the frames the positions fall in.
void BM_LibavutilTimecode(benchmark::State& state) {
  const bool drop = state.range(0) == 0;
  state.SetLabel(drop ? "timecode2997" : "timecode25");
  AVTimecode tc{};
  const AVRational rate = drop ? AVRational{30000, 1001} : AVRational{25, 1};
  if (av_timecode_init(&tc, rate, drop ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0, nullptr) != 0) {
    state.SkipWithError("av_timecode_init failed");
    return;
  }
  std::vector<int> frames;
  frames.reserve(kCalls);
  for (int64_t p : Positions()) frames.push_back(static_cast<int>(p * rate.num / (int64_t{kRate} * rate.den)));
  char buffer[AV_TIMECODE_STR_SIZE];
  size_t bytes = 0;
  for (auto _ : state) {
    for (int f : frames) bytes += std::char_traits<char>::length(av_timecode_make_string(&tc, buffer, f));
  }
  benchmark::DoNotOptimize(bytes);
  PerCall(state);
}
BENCHMARK(BM_LibavutilTimecode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
