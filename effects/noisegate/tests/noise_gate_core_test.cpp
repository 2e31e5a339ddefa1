// The noise gate core fed directly: where fades and silence fall, which runs are gated, what is
// held back between blocks and drained at the end, and that block sizes, output capacities and
// parameter changes never lose or alter a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "effects/framework/tests/effect_harness.h"
#include "effects/noisegate/noise_gate_core.h"

namespace {

using effect_harness::Float32;
using effect_harness::Pcm16;

constexpr int16_t kLoud = 10000;  // above -20 dB (3276.7)
constexpr int16_t kQuiet = 100;

struct Gate {
  Gate(const WaveFormat& f, double threshold, int attack, int release) : format(f) {
    core.SetInputFormat(&format);
    core.SetOutputFormat(&format);
    core.SetThreshold(threshold);
    core.SetAttack(attack);
    core.SetRelease(release);
  }
  // Feeds `frames` interleaved samples; returns the frames written.
  int Feed(const int16_t* samples, int frames, int capacity = 1 << 20) {
    const int room = std::max(std::min(capacity, core.Held() + frames), 0);
    std::vector<int16_t> out(static_cast<size_t>(room) * format.Channels());
    int written = -1;
    EXPECT_EQ(core.Process(reinterpret_cast<const BYTE*>(samples), frames, reinterpret_cast<BYTE*>(out.data()), capacity,
                           &written),
              S_OK);
    EXPECT_LE(written, capacity);
    output.insert(output.end(), out.begin(), out.begin() + written * format.Channels());
    return written;
  }
  void Drain(int capacity = 1 << 20) {
    core.SetDrain(true);
    for (int pass = 0; pass < 100000; ++pass) {
      std::vector<int16_t> out(static_cast<size_t>(std::min(capacity, core.Held())) * format.Channels());
      int written = 0;
      const HRESULT hr = core.Process(nullptr, 0, reinterpret_cast<BYTE*>(out.data()), capacity, &written);
      ASSERT_TRUE(SUCCEEDED(hr));
      output.insert(output.end(), out.begin(), out.begin() + written * format.Channels());
      if (hr == S_FALSE) return;
    }
    FAIL() << "the drain never ended";
  }
  // The whole input in blocks of `block` frames with the given capacity, then the drain.
  std::vector<int16_t> Run(const std::vector<int16_t>& in, int block, int capacity = 1 << 20) {
    const int frames = static_cast<int>(in.size()) / format.Channels();
    for (int at = 0; at < frames; at += block) Feed(in.data() + at * format.Channels(), std::min(block, frames - at), capacity);
    Drain(capacity);
    return output;
  }

  WaveFormat format;
  NoiseGateCore core;
  std::vector<int16_t> output;
};

int16_t Release(int16_t v, int step, double r) {
  return static_cast<int16_t>(v * (1.0 - std::sin(std::numbers::pi / 2 * step / r)));
}
int16_t Attack(int16_t v, int offset, int length) {
  return static_cast<int16_t>(v * std::sin(std::numbers::pi / 2 * offset / length));
}

TEST(NoiseGateCore, FadesOutSilencesAndFadesInALongQuietRun) {
  std::vector<int16_t> in(2001, kQuiet);
  in[0] = in[2000] = kLoud;
  Gate gate(Pcm16(1), -20.0, 1, 30);
  const auto out = gate.Run(in, 2001);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(out[0], kLoud);
  for (int f = 1; f <= 1323; ++f) ASSERT_EQ(out[f], Release(kQuiet, f - 1, 1323.0)) << f;
  for (int f = 1324; f <= 1955; ++f) ASSERT_EQ(out[f], 0) << f;
  for (int f = 1956; f <= 1999; ++f) ASSERT_EQ(out[f], Attack(kQuiet, f - 1956, 44)) << f;
  EXPECT_EQ(out[2000], kLoud);
  EXPECT_GT(out[600], 0);
  EXPECT_GT(out[1999], 90);
}

TEST(NoiseGateCore, GatesOnlyRunsLongerThanTwentyMilliseconds) {
  for (const auto& [run, gated] : {std::pair{882, false}, {883, true}, {100, false}, {5000, true}}) {
    std::vector<int16_t> in(static_cast<size_t>(run) + 2, kQuiet);
    in.front() = in.back() = kLoud;
    Gate gate(Pcm16(1), -20.0, 1, 1);
    const auto out = gate.Run(in, static_cast<int>(in.size()));
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out == in, !gated) << run;
    if (gated) {
      EXPECT_EQ(out[static_cast<size_t>(run) / 2], 0) << run;
    }
  }
}

TEST(NoiseGateCore, HoldsAShortQuietRunAtTheBlockEndForTheNextCall) {
  std::vector<int16_t> in(3000, kLoud);
  for (int f = 1000 - 441; f < 1000; ++f) in[static_cast<size_t>(f)] = static_cast<int16_t>(f);
  Gate gate(Pcm16(1), -20.0, 1, 30);
  EXPECT_EQ(gate.Feed(in.data(), 1000), 1000 - 441);
  EXPECT_EQ(gate.core.Held(), 441);
  EXPECT_EQ(gate.Feed(in.data() + 1000, 2000), 2441);
  EXPECT_EQ(gate.output, in);
}

TEST(NoiseGateCore, DrainsATrailingRunAndKeepsTheStreamLength) {
  for (int tail : {1, 50, 10000}) {
    std::vector<int16_t> in(500, kLoud);
    in.resize(in.size() + static_cast<size_t>(tail), kQuiet);
    Gate gate(Pcm16(1), -20.0, 1, 1);  // a release of 44 frames
    const auto out = gate.Run(in, 256);
    ASSERT_EQ(out.size(), in.size()) << tail;
    EXPECT_EQ(out[500], kQuiet) << tail;  // the release begins at full level
    if (tail > 44) {
      EXPECT_EQ(out[500 + 44], 0) << tail;
      EXPECT_EQ(out.back(), 0) << tail;
    }
  }
}

TEST(NoiseGateCore, QuietMaterialAtTheStartIsSilencedWithoutAFadeOut) {
  std::vector<int16_t> in(4410, kQuiet);
  in.resize(6000, kLoud);
  Gate gate(Pcm16(1), -20.0, 1, 30);
  const auto out = gate.Run(in, 1024);
  ASSERT_EQ(out.size(), in.size());
  for (int f = 0; f < 4410 - 44; ++f) ASSERT_EQ(out[f], 0) << f;
  for (int f = 4410 - 44; f < 4410; ++f) ASSERT_EQ(out[f], Attack(kQuiet, f - (4410 - 44), 44)) << f;
  EXPECT_EQ(out[4410], kLoud);
}

// Stereo with quiet runs of different lengths and places: the result does not depend on how the
// stream is cut into blocks or on how little the caller takes per call, and each channel keeps
// its own fades.
TEST(NoiseGateCore, BlocksAndCapacitiesNeverChangeTheResult) {
  std::vector<int16_t> in(2 * 20000);
  for (int f = 0; f < 20000; ++f) {
    in[2 * f] = (f >= 2000 && f < 9000) ? kQuiet : static_cast<int16_t>(kLoud + f % 7);
    in[2 * f + 1] = (f >= 10000 && f < 13000) || f >= 15000 ? static_cast<int16_t>(-kQuiet) : static_cast<int16_t>(-kLoud);
  }
  Gate whole(Pcm16(2), -20.0, 5, 40);
  const auto reference = whole.Run(in, 20000);
  ASSERT_EQ(reference.size(), in.size());
  // Channel 0: release from 2000, silence, attack into 9000; channel 1 likewise for its own run.
  EXPECT_EQ(reference[2 * 2000], kQuiet);
  EXPECT_EQ(reference[2 * 6000], 0);
  EXPECT_GT(reference[2 * 8999], 0);
  EXPECT_EQ(reference[2 * 10000 + 1], -kQuiet);
  EXPECT_EQ(reference[2 * 12500 + 1], 0);
  EXPECT_LT(reference[2 * 12999 + 1], 0);
  EXPECT_EQ(reference[2 * 12500], kLoud + 12500 % 7);  // untouched where only the other channel gates
  EXPECT_EQ(reference.back(), 0);
  for (const auto& [block, capacity] : {std::pair{512, 1 << 20}, {1, 1 << 20}, {441, 7}, {7000, 300}, {20000, 1}}) {
    Gate cut(Pcm16(2), -20.0, 5, 40);
    EXPECT_EQ(cut.Run(in, block, capacity), reference) << block << " " << capacity;
  }
}

TEST(NoiseGateCore, AParameterChangeEmitsTheHeldFramesAndLosesNone) {
  std::vector<int16_t> in(4000, kLoud);
  std::fill(in.begin() + 1500, in.begin() + 2000, kQuiet);  // held at the change, then longer
  std::fill(in.begin() + 2000, in.begin() + 3000, kQuiet);
  Gate gate(Pcm16(1), -20.0, 1, 30);
  EXPECT_EQ(gate.Feed(in.data(), 2000), 1500);
  gate.core.SetRelease(31);
  EXPECT_EQ(gate.Feed(in.data() + 2000, 2000), 2500);
  gate.Drain();
  ASSERT_EQ(gate.output.size(), in.size());
  for (int f = 1500; f < 2000; ++f) ASSERT_EQ(gate.output[f], kQuiet) << f;
  // The gate restarted at the change: the rest of the run is silenced without a fade out.
  EXPECT_EQ(gate.output[2000], 0);
  EXPECT_EQ(gate.output[2900], 0);
  EXPECT_EQ(gate.output[3000], kLoud);
}

TEST(NoiseGateCore, ABlockLongerThanTheBufferAndAOneFrameStream) {
  std::vector<int16_t> in(200000, kQuiet);
  for (size_t f = 0; f < in.size(); f += 30000) in[f] = kLoud;
  Gate gate(Pcm16(1), -20.0, 1, 30);
  gate.Feed(in.data(), 10);
  gate.Feed(in.data() + 10, 199990);
  gate.Drain();
  EXPECT_EQ(gate.output.size(), in.size());
  EXPECT_EQ(gate.output[30000], kLoud);
  EXPECT_EQ(gate.output[15000], 0);

  const int16_t one = kQuiet;
  Gate single(Pcm16(1), -20.0, 1, 30);
  EXPECT_EQ(single.Run({one}, 1), std::vector<int16_t>{0});
  Gate empty(Pcm16(1), -20.0, 1, 30);
  EXPECT_TRUE(empty.Run({}, 1).empty());
}

TEST(NoiseGateCore, FloatSamplesAndANaNThreshold) {
  const WaveFormat format = Float32(1);
  NoiseGateCore core;
  core.SetInputFormat(&format);
  core.SetOutputFormat(&format);
  core.SetThreshold(std::nan(""));  // counts as -90 dB: 0.0001 is loud, 0.00001 is not
  std::vector<float> in(3000, 0.00001f);
  in[0] = in[2999] = 0.0001f;
  std::vector<float> out(3000);
  int written = 0;
  ASSERT_EQ(core.Process(reinterpret_cast<const BYTE*>(in.data()), 3000, reinterpret_cast<BYTE*>(out.data()), 3000, &written),
            S_OK);
  ASSERT_EQ(written, 3000);
  EXPECT_EQ(out[0], 0.0001f);
  EXPECT_EQ(out[1500], 0.0f);
  EXPECT_EQ(out[2999], 0.0001f);
}

}  // namespace
