// VsFxSmoothing: the core against a double-precision centred moving average across blocks and
// strength changes, and the plug-in from the program folder in real graphs with blocks of 1, 7
// and 1000 frames, its parameters, presets and record.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/smoothing_params.h"
#include "effects/smoothing/smoothing_core.h"

namespace {

using namespace effect_harness;
using effect_runs::RunThrough;
using vs::com::ComPtr;

// Output frame i of a run: the mean of input frames 10 + i - k .. 10 + i + k, with k the strength
// in force for that output frame.
std::vector<double> Reference(const std::vector<double>& x, const std::vector<int>& strengthOfOutput) {
  std::vector<double> y;
  // Adding 20 to i avoids an unsigned wrap for inputs shorter than 20 samples. The last i is size
  // - 21, whose widest window ends at 10 + i + 10 = size - 1.
  for (size_t i = 0; i + 20 < x.size() + 0 && i < strengthOfOutput.size(); ++i) {
    const int k = strengthOfOutput[i];
    double sum = 0;
    // A negative d wraps as size_t and the index wraps back; 10 + i - k is at least 0 because k is
    // at most 10.
    for (int d = -k; d <= k; ++d) sum += x[10 + i + static_cast<size_t>(d)];
    y.push_back(sum / (2 * k + 1));
  }
  return y;
}

// Interleaved noise from a fixed seed, so each run of the tests sees the same samples.
std::vector<int16_t> Noise(size_t n, WORD channels) {
  std::vector<int16_t> v(n * channels);
  uint32_t state = 1;
  for (auto& s : v) {
    state = state * 1664525u + 1013904223u;
    // The upper 16 bits, 0..65535, are shifted to the full signed range. The first state is
    // 1015568748, its upper half 15496, and the sample -17272.
    s = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768);
  }
  return v;
}

// Feeds the same signal in three block sizes and compares each output frame with a window summed
// afresh, so drift in the running sums or a wrong re-priming would show.
TEST(SmoothingCoreTest, IsTheCentredMeanAcrossBlocksAndStrengthChanges) {
  const WaveFormat format = Float32(1);
  std::vector<float> x(3000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(i * 0.05) + 0.3 * std::sin(i * 1.7));
  // Strength 3 for the first 1000 input frames' outputs, then 10, then 1.
  for (int block : {1, 7, 1000}) {
    SmoothingCore core;
    core.SetInputFormat(&format);
    core.SetOutputFormat(&format);
    std::vector<float> out;
    std::vector<int> strengths;
    std::vector<float> buffer(1024);
    for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
      // The strength can change only at the start of a block. With blocks of 7 the block at 994
      // still runs at 3 and the one at 1001 is the first at 10, so the switch moves with the block
      // size.
      const int k = at < 1000 ? 3 : at < 2000 ? 10 : 1;
      core.SetStrength(k);
      const int frames = static_cast<int>(std::min<size_t>(block, x.size() - at));
      int consumed = 0, produced = 0;
      core.Process(reinterpret_cast<const BYTE*>(x.data() + at), frames, reinterpret_cast<BYTE*>(buffer.data()), 1024, &consumed, &produced);
      // The buffer of 1024 frames exceeds the largest block, so room never limits what is taken.
      ASSERT_EQ(consumed, frames);
      out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
      // Noting the strength for each frame produced gives the reference the real switch points
      // instead of computed ones.
      strengths.insert(strengths.end(), static_cast<size_t>(produced), k);
    }
    ASSERT_EQ(out.size(), x.size() - 20) << block;
    // The reference starts from the same float samples the core gets, so rounding of the input
    // does not count as an error.
    const auto expected = Reference(std::vector<double>(x.begin(), x.end()), strengths);
    ASSERT_EQ(expected.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-5) << block << " at " << i;
  }
}

// Runs at the core's default strength 1, a window of three frames.
TEST(SmoothingCoreTest, SixteenBitMeansTruncateAndTheOutputWaitsForRoom) {
  const WaveFormat format = Pcm16(2);
  SmoothingCore core;
  core.SetInputFormat(&format);
  core.SetOutputFormat(&format);
  // Left: a mean of -8/3 = -2.67 is -2; right: a constant stays.
  std::vector<int16_t> in;
  // Each window of three holds exactly one -8 on the left, wherever it starts. Rounding down would
  // give -3, so the expected -2 pins truncation toward zero.
  for (int i = 0; i < 30; ++i) in.insert(in.end(), {static_cast<int16_t>(i % 3 == 0 ? -8 : 0), 1234});
  std::vector<int16_t> out(64);
  int consumed = 0, produced = 0;
  // Frames 0 to 19 give nothing, frames 20 to 23 fill the four places, and frame 24 is refused
  // because its output has no room.
  core.Process(reinterpret_cast<const BYTE*>(in.data()), 30, reinterpret_cast<BYTE*>(out.data()), 4, &consumed, &produced);
  EXPECT_EQ(consumed, 24) << "20 lead-in frames and 4 that fit";
  EXPECT_EQ(produced, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[2 * i], -2) << i;
    EXPECT_EQ(out[2 * i + 1], 1234) << i;
  }
}

class Smoothing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()) << plugin.Path(); }
  // A filter with the given strength, passed on unlimited so that tests can try values out of
  // range. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  ComPtr<IBaseFilter> Make(int strength) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(plugin.Create(CLSID_SmoothingFilter, &filter), S_OK);
    ComPtr<ISmoothingParams> params;
    EXPECT_EQ(filter.As(&params), S_OK);
    params->SetStrength(strength);
    return filter;
  }
  PluginLibrary plugin{"VsFxSmoothing"};
};

TEST_F(Smoothing, RunsInGraphsAsTheCentredMeanWithTwentyFramesLess) {
  const auto in = Noise(5000, 2);
  for (int k : {1, 4, 10}) {
    for (LONG frames : {LONG{1}, LONG{7}, LONG{1000}}) {
      auto filter = Make(k);
      // A stereo 16-bit frame takes 4 bytes, so this is the block size in bytes.
      const auto r = RunThrough(filter.Get(), Pcm16(2), BytesOf(in), frames * 4);
      ASSERT_EQ(r.code, EC_COMPLETE);
      const auto out = Int16Of(r.bytes);
      // 20 frames of two channels are 40 samples fewer: 9960 out of 10000.
      ASSERT_EQ(out.size(), in.size() - 40) << k << " " << frames;
      for (size_t i = 0; i < out.size() / 2; ++i) {
        for (int c = 0; c < 2; ++c) {
          double sum = 0;
          for (int d = -k; d <= k; ++d) sum += in[(10 + i + static_cast<size_t>(d)) * 2 + static_cast<size_t>(c)];
          // Compared exactly, since 16-bit output drops the fraction toward zero just as trunc
          // does.
          ASSERT_EQ(out[2 * i + static_cast<size_t>(c)], static_cast<int16_t>(std::trunc(sum / (2 * k + 1)))) << k << " " << frames << " at " << i;
        }
      }
    }
  }
  // Strength 1 on one block of 1000 frames: 980 frames, the first the mean of input frames 9..11.
  std::vector<int16_t> ramp(1000);
  // Squares make neighbouring samples differ by changing steps; frames 9, 10 and 11 are 81, 100
  // and 121.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * i % 3000);
  auto filter = Make(1);
  const auto out = Int16Of(RunThrough(filter.Get(), Pcm16(1), BytesOf(ramp), 2000).bytes);
  ASSERT_EQ(out.size(), 980u);
  // 302 / 3 in whole numbers is 100.
  EXPECT_EQ(out[0], static_cast<int16_t>((ramp[9] + ramp[10] + ramp[11]) / 3));
  // Floats: a constant stays constant.
  auto floats = Make(7);
  // Strength 7 averages 15 samples, and 500 frames in leave 480 out.
  const auto constant = FloatOf(RunThrough(floats.Get(), Float32(1), BytesOf(std::vector<float>(500, 0.25f))).bytes);
  ASSERT_EQ(constant.size(), 480u);
  for (float v : constant) ASSERT_FLOAT_EQ(v, 0.25f);
}

TEST_F(Smoothing, ParametersPresetsAndRecord) {
  // Above the range on purpose: 15 must read back as 10.
  auto filter = Make(15);
  ComPtr<ISmoothingParams> params;
  ASSERT_EQ(filter.As(&params), S_OK);
  int k = 0;
  params->GetStrength(&k);
  EXPECT_EQ(k, 10);
  SmoothingParamBlock block{0};
  // A whole block goes through the limit as well, so strength 0 becomes 1.
  params->SetParams(&block);
  params->GetStrength(&k);
  EXPECT_EQ(k, 1);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  // The names are compared letter by letter, so they must match the plug-in's strings as spelled
  // here.
  const char16_t* names[] = {u"Default", u"Weak", u"Mideum", u"Strong"};
  const int strengths[] = {1, 1, 5, 10};
  for (int i = 0; i < 4; ++i) {
    WCHAR name[32];
    ASSERT_EQ(presets->GetPresetName(i, name, 32), S_OK);
    EXPECT_EQ(std::u16string(name), names[i]);
    // Presets 0 and 1 share strength 1; only the steps to 5 and 10 show that applying a preset
    // changes the strength.
    presets->ApplyPreset(i);
    params->GetStrength(&k);
    EXPECT_EQ(k, strengths[i]);
  }
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  persist->GetSizeMax(&size);
  EXPECT_EQ(size.QuadPart, 24u);
  WAVEFORMATEX wf{};
  // The filter was never put in a graph, so there is no connection whose format could be returned.
  EXPECT_EQ(params->GetMediaFormat(&wf, 2), VFW_E_NOT_CONNECTED);
}

}  // namespace
