// The time stretch and the pitch shift beside rubberband and sox on the same 16-bit WAV files:
// durations agree within 20 ms and measured frequencies within 0.3 %; every tool's tone-to-residual
// ratio on a single tone and on a two-tone chord is printed beside ours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/pitch_shift_params.h"
#include "effects/interfaces/time_stretch_params.h"
#include "effects/timescale/tests/tone_fit.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

constexpr DWORD kRate = 44100;
// Two seconds of material, which the expected durations in both tests start from.
constexpr size_t kFrames = 2 * kRate;
const std::string kRubberband = "/usr/bin/rubberband";

// A mono sum of sines. At 0.35 each, the chord's two tones reach at most 0.7 of full scale, so the
// 16-bit conversion can't overflow.
std::vector<int16_t> Material(const std::vector<double>& hz) {
  std::vector<int16_t> s(kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    double v = 0;
    for (const double f : hz) v += 0.35 * std::sin(2 * M_PI * f * static_cast<double>(i) / kRate);
    s[i] = static_cast<int16_t>(v * 32767);
  }
  return s;
}

// Keeps the first channel alone, scaled to ±1. Data that isn't 16-bit is read as float.
std::vector<float> Floats(const effect_runs::Wav& wav) {
  std::vector<float> out;
  // At least 1, because a step of 0 would keep the loops below from ending.
  const int channels = std::max<int>(wav.format.Channels(), 1);
  if (wav.format.BitsPerSample() == 16) {
    const auto s = Int16Of(wav.data);
    for (size_t i = 0; i < s.size(); i += channels) out.push_back(s[i] / 32768.0f);
  } else {
    const auto f = FloatOf(wav.data);
    for (size_t i = 0; i < f.size(); i += channels) out.push_back(f[i]);
  }
  return out;
}

struct Measured {
  double seconds = 0;
  tone_fit::Fit fit;
};

// An output of 0.9 s or less gets its duration but no fit, and its frequency list stays empty;
// Compare tests for that.
Measured Measure(const std::vector<float>& x, const std::vector<double>& hz) {
  Measured m;
  m.seconds = static_cast<double>(x.size()) / kRate;
  // 0.3 s, or 13230 samples, is dropped at each end. The shortest stretch, 0.7 * 2 s = 1.4 s,
  // leaves 0.8 s to measure.
  const size_t edge = kRate * 3 / 10;
  if (x.size() > 3 * edge) m.fit = tone_fit::Measure(x.data() + edge, x.size() - 2 * edge, kRate, hz, 0.003);
  return m;
}

// Ours: the plug-in through a graph, on the samples of `in`.
std::vector<float> Ours(const char* library, const CLSID& clsid, const std::function<void(IUnknown*)>& set, const std::string& in) {
  // Declared before the filter, so the filter is released first and the library object outlives
  // it.
  PluginLibrary plugin(library);
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(plugin.Create(clsid, &filter), S_OK);
  if (!filter) return {};
  set(filter.Get());
  // Reading the WAV the tools are given keeps the comparison on identical samples.
  const auto wav = effect_runs::ReadWav(in);
  const auto run = effect_runs::RunThrough(filter.Get(), wav.format, wav.data, 4096);
  EXPECT_EQ(run.code, EC_COMPLETE);
  // The output is taken to have the input's format.
  effect_runs::Wav out{wav.format, run.bytes};
  return Floats(out);
}

// A peer tool's output, which it writes to `out`.
std::vector<float> Tool(const std::vector<std::string>& argv, const std::string& out) {
  // The tools share one output path. Removing the old file keeps a tool that writes nothing from
  // being judged by the previous tool's result.
  std::filesystem::remove(out);
  // A failed tool yields no samples, so its duration of 0 fails the comparison.
  if (vs::testing::RunChild(argv) != 0) return {};
  return Floats(effect_runs::ReadWav(out));
}

// The first entry of `runs` must be ours: it is held to the expected duration, and the others are
// then held to it. Frequencies are compared between tools, not with the expected values, which
// guide the fit.
void Compare(const std::string& what, double expectedSeconds, const std::vector<double>& expectedHz,
             const std::vector<std::pair<std::string, std::vector<float>>>& runs) {
  const Measured ours = Measure(runs[0].second, expectedHz);
  EXPECT_NEAR(ours.seconds, expectedSeconds, 0.02) << what;
  for (const auto& [tool, samples] : runs) {
    const Measured m = Measure(samples, expectedHz);
    if (tool != "ours") {
      EXPECT_NEAR(m.seconds, ours.seconds, 0.02) << what << " " << tool;
      // An output too short for a fit has no frequencies to compare; its duration check has
      // already failed. At 440 Hz, 0.3 % is about 1.3 Hz.
      for (size_t t = 0; t < expectedHz.size() && !m.fit.frequencies.empty(); ++t)
        EXPECT_NEAR(m.fit.frequencies[t] / ours.fit.frequencies[t], 1.0, 0.003) << what << " " << tool << " tone " << t;
    }
    // The tone-to-residual ratio is printed for reading and has no limit to pass.
    std::printf("%-28s %-16s %7.3f s  %8.2f Hz  tone-to-residual %6.1f dB\n", what.c_str(), tool.c_str(), m.seconds,
                m.fit.frequencies.empty() ? 0.0 : m.fit.frequencies[0], m.fit.frequencies.empty() ? 0.0 : m.fit.ToneToResidualDb());
  }
}

class TimePitchPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping leaves SetUp before any input is written, and the test bodies don't run.
    if (!std::filesystem::exists(kRubberband) || !effect_runs::HaveSox()) GTEST_SKIP() << "rubberband or sox is missing";
    for (const auto& [name, hz] : {std::pair{std::string("tone"), std::vector<double>{440}}, {std::string("chord"), {440, 554.37}}}) {
      const std::string path = vs::testing::TestPath(name + ".wav");
      ASSERT_TRUE(effect_runs::WriteWav(path, Pcm16(1), BytesOf(Material(hz))));
      inputs.push_back({name, path, hz});
    }
  }
  struct Input {
    std::string name, path;
    std::vector<double> hz;
  };
  std::vector<Input> inputs;
};

TEST_F(TimePitchPeers, TimeStretchAgreesWithRubberbandAndSoxTempo) {
  for (const float ratio : {0.7f, 1.3f, 2.0f}) {
    for (const auto& in : inputs) {
      // The text has six decimals, such as "0.700000"; the label below keeps its first three
      // characters, "0.7".
      const std::string r = std::to_string(ratio), out = vs::testing::TestPath("out.wav");
      const auto ours = Ours("VsFxTimeStretch", CLSID_TimeStretchFilter,
                             [&](IUnknown* f) {
                               ComPtr<ITimeStretchParams> p;
                               f->QueryInterface(IID_ITimeStretchParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()));
                               p->SetRatio(ratio);
                             },
                             in.path);
      // A stretch leaves the tones where they were, so the input's own frequencies are expected.
      // Sox takes a speed where the others take a length ratio, hence the reciprocal: ratio 2.0 is
      // tempo 0.5 and gives 4 s. The braced list is evaluated in order, so each tool's file is
      // read before the next tool replaces it.
      Compare("stretch " + r.substr(0, 3) + " " + in.name, 2.0 * ratio, in.hz,
              {{"ours", ours},
               {"rubberband", Tool({kRubberband, "-q", "--no-threads", "-t", r, in.path, out}, out)},
               {"sox tempo", Tool({effect_runs::kSox, "-D", in.path, out, "tempo", std::to_string(1.0 / ratio)}, out)}});
    }
  }
}

TEST_F(TimePitchPeers, PitchShiftAgreesWithRubberbandAndSoxPitch) {
  for (const int s : {7, -4, -12}) {
    for (const auto& in : inputs) {
      const std::string out = vs::testing::TestPath("out.wav");
      const auto ours = Ours("VsFxPitchShift", CLSID_PitchShiftFilter,
                             [&](IUnknown* f) {
                               ComPtr<IPitchShiftParams> p;
                               f->QueryInterface(IID_IPitchShiftParams, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()));
                               // The 1 asks for kept length, which is why 2 s is expected at every
                               // shift.
                               const PitchShiftSettings settings{s, 1};
                               p->SetParams(&settings);
                             },
                             in.path);
      std::vector<double> shifted;
      // Each tone moves by the same factor, so the chord keeps its interval: at -12, 440 and
      // 554.37 Hz become 220 and 277.19 Hz.
      for (const double hz : in.hz) shifted.push_back(hz * std::pow(2.0, s / 12.0));
      // Rubberband takes semitones, sox hundredths of one: a shift of -4 is passed to sox as -400.
      Compare("pitch " + std::to_string(s) + " " + in.name, 2.0, shifted,
              {{"ours", ours},
               {"rubberband", Tool({kRubberband, "-q", "--no-threads", "-p", std::to_string(s), in.path, out}, out)},
               {"sox pitch", Tool({effect_runs::kSox, "-D", in.path, out, "pitch", std::to_string(100 * s)}, out)}});
    }
  }
}

}  // namespace
