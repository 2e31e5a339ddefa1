// Track mix kernels: hand-computed gains and sums for stereo and 5.1 buses, the LFE feed with and
// without its low-pass, peaks, and long blocks checked against a plain one-sample-at-a-time sum so
// that the vector loops keep the rounding of one product and one sum per sample.
#include <gtest/gtest.h>

#include <cmath>

#include "com/com_ptr.h"
#include "common/dsp/low_pass_biquad.h"
#include "common/dsp/speaker_gains.h"
#include "common/stream/stream_exception.h"
#include "common/wave/wave_format.h"
#include "engine/mixing/mix_kernel.h"
#include "engine/mixing/tests/test_bytes.h"

namespace {

using namespace mixing_test;
using vs::com::ComPtr;

constexpr MixParams kUnity{1.0f, 0.0f, 0.0f, 0.5f, 1.0f};

ComPtr<IMixKernel> Make(WORD source, WORD bus, DWORD rate = 48000, DWORD maxFrames = 4096) {
  ComPtr<IMixKernel> kernel;
  EXPECT_EQ(CreateMixKernel(kernel.ReleaseAndGetAddressOf(), source, bus), S_OK);
  kernel->SetMaxFrames(maxFrames);
  EXPECT_EQ(kernel->SetSampleRate(rate), bus == 6 ? 4u : 0u);
  kernel->ResetFilter();
  return kernel;
}

struct Result {
  std::vector<float> bus;
  std::vector<float> peaks;
};

Result Mix(IMixKernel* kernel, const std::vector<float>& source, std::vector<float> bus, const MixParams& params,
           DWORD cutoff = 80, BOOL filterOn = 0) {
  std::vector<float> peaks(6, -1.0f);
  EXPECT_EQ(kernel->Mix(source.data(), bus.data(), static_cast<DWORD>(source.size() * 4), &params, cutoff, filterOn,
                        peaks.data()),
            S_OK);
  return {bus, peaks};
}

TEST(MixKernel, StereoBusGains) {
  const std::vector<float> mono = {0.5f, -0.25f};
  // Volume 1, pan 0: the source unchanged on both sides; the peak is max |s|.
  auto r = Mix(Make(1, 2).Get(), mono, {0.125f, 0.125f, 0, 0}, kUnity);
  EXPECT_EQ(r.bus, (std::vector<float>{0.625f, 0.625f, -0.25f, -0.25f}));
  EXPECT_EQ(r.peaks[0], 0.5f);
  EXPECT_EQ(r.peaks[1], 0.5f);
  // Pan 0.5 at volume 0.8: gains (0.4, 0.8); the peak is the larger gain's product.
  r = Mix(Make(1, 2).Get(), mono, std::vector<float>(4, 0), {0.8f, 0.5f, 0, 0, 0});
  EXPECT_EQ(r.bus[0], 0.4f * 0.5f);
  EXPECT_EQ(r.bus[1], 0.8f * 0.5f);
  EXPECT_EQ(r.peaks[0], 0.8f * 0.5f);
  EXPECT_EQ(r.peaks[1], 0.8f * 0.5f);
  // Pan -0.5: (volume, 0.5 x volume).
  r = Mix(Make(1, 2).Get(), mono, std::vector<float>(4, 0), {1.0f, -0.5f, 0, 0, 0});
  EXPECT_EQ(r.bus, (std::vector<float>{0.5f, 0.25f, -0.25f, -0.125f}));
  EXPECT_EQ(r.peaks[0], 0.5f);

  // 2 to 2 with mask 1: the right gain is 0 and the right channel untouched.
  auto kernel = Make(2, 2);
  kernel->SetChannelMask(1);
  r = Mix(kernel.Get(), {0.5f, 0.75f}, {0.25f, 0.25f}, {0.5f, 0, 0, 0, 0});
  EXPECT_EQ(r.bus, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(r.peaks[0], 0.25f);
  EXPECT_EQ(r.peaks[1], 0.0f);

  // Volume 0: nothing added, peaks 0.
  r = Mix(Make(2, 2).Get(), {0.5f, 0.75f}, {0.25f, 0.25f}, {0.0f, 0, 0, 0, 0});
  EXPECT_EQ(r.bus, (std::vector<float>{0.25f, 0.25f}));
  EXPECT_EQ(r.peaks[0], 0.0f);
  EXPECT_EQ(r.peaks[1], 0.0f);
  EXPECT_EQ(r.peaks[2], -1.0f) << "a stereo source reports two peaks";
}

TEST(MixKernel, SurroundGains) {
  const std::vector<float> frame = {0.5f};
  // frontRear 1: front gains follow the pan terms, surrounds 0. Mono: the peak is |s| unscaled.
  auto r = Mix(Make(1, 6).Get(), frame, std::vector<float>(6, 0), {1.0f, 0.5f, 1.0f, 0.5f, 0.0f});
  EXPECT_EQ(r.bus, (std::vector<float>{0.25f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(r.peaks[0], 0.5f);
  EXPECT_EQ(r.peaks[1], 0.5f);
  // frontRear -1: the front gains 0, the surrounds full.
  r = Mix(Make(1, 6).Get(), frame, std::vector<float>(6, 0), {1.0f, 0.0f, -1.0f, 0.0f, 0.0f});
  EXPECT_EQ(r.bus, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f}));
  // Stereo unity pattern (1, 1, 0, 0, 1, 1): L and Ls get l, R and Rs get r, C and LFE untouched.
  r = Mix(Make(2, 6).Get(), {0.5f, -0.25f}, std::vector<float>(6, 0.125f), {1.0f, 0, 0, 0.0f, 0.0f});
  EXPECT_EQ(r.bus, (std::vector<float>{0.625f, -0.125f, 0.125f, 0.125f, 0.625f, -0.125f}));
  EXPECT_EQ(r.peaks[0], 0.5f);
  EXPECT_EQ(r.peaks[1], 0.25f);
  // A stereo source's centre is the mean of its channels times the centre gain.
  r = Mix(Make(2, 6).Get(), {0.5f, 0.25f}, std::vector<float>(6, 0), {1.0f, 0, 0, 0.5f, 0.0f});
  EXPECT_EQ(r.bus[2], 0.5f * 0.5f * 0.75f);
  EXPECT_EQ(r.bus[3], 0.0f);
  // Mask 0x05 on 6 to 6: only L and C; the peaks are the products.
  auto kernel = Make(6, 6);
  kernel->SetChannelMask(0x05);
  r = Mix(kernel.Get(), {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, std::vector<float>(6, 0), {0.5f, 0, 0, 0.5f, 1.0f});
  EXPECT_EQ(r.bus, (std::vector<float>{0.25f, 0.0f, 0.125f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(r.peaks, (std::vector<float>{0.25f, 0.0f, 0.125f, 0.0f, 0.0f, 0.0f}));
}

// A reference low-pass over float samples of one or two channels.
std::vector<float> LowPassed(const std::vector<float>& input, WORD channels, DWORD rate, double cutoff) {
  WaveFormat format;
  format.SetFloat32(rate, channels);
  LowPassBiquad filter;
  EXPECT_EQ(filter.SetFormat(&format), S_OK);
  filter.SetCutoff(cutoff);
  std::vector<float> out = input;
  filter.Process(out.data(), static_cast<DWORD>(out.size() / channels));
  return out;
}

TEST(MixKernel, StereoLfeFeed) {
  const size_t frames = 700;  // more than one piece of the LFE work space
  const auto source = RandomFloats(2 * frames, 1);
  const MixParams params{1.0f, 0, 0, 0.0f, 1.0f};  // gains (1, 1, 0, 1, 1, 1)
  // Filter off: the LFE gets 0.5 x (l + r).
  auto r = Mix(Make(2, 6).Get(), source, std::vector<float>(6 * frames, 0), params, 80, 0);
  for (size_t i = 0; i < frames; ++i) {
    ASSERT_EQ(r.bus[6 * i + 3], 0.5f * (source[2 * i] + source[2 * i + 1])) << i;
  }
  // Filter on: the low-passed sum, not halved, which is the sum of the two low-passed channels.
  std::vector<float> sum(frames);
  for (size_t i = 0; i < frames; ++i) sum[i] = source[2 * i] + source[2 * i + 1];
  const auto filtered = LowPassed(sum, 1, 48000, 80);
  const auto each = LowPassed(source, 2, 48000, 80);
  r = Mix(Make(2, 6).Get(), source, std::vector<float>(6 * frames, 0), params, 80, 1);
  for (size_t i = 0; i < frames; ++i) {
    ASSERT_EQ(r.bus[6 * i + 3], filtered[i]) << i;
    ASSERT_NEAR(r.bus[6 * i + 3], each[2 * i] + each[2 * i + 1], 1e-6) << i;
  }
  // An LFE gain of 0 leaves the LFE channel alone.
  r = Mix(Make(2, 6).Get(), source, std::vector<float>(6 * frames, 0.5f), {1.0f, 0, 0, 0.5f, 0.0f}, 80, 1);
  for (size_t i = 0; i < frames; ++i) ASSERT_EQ(r.bus[6 * i + 3], 0.5f) << i;
}

TEST(MixKernel, CutoffLimitsAndContinuity) {
  const size_t frames = 300;
  const auto source = RandomFloats(frames, 2);
  for (auto [asked, applied] : {std::pair<DWORD, double>{150, 120}, {40, 60}, {100, 100}}) {
    const auto filtered = LowPassed(source, 1, 44100, applied);
    auto kernel = Make(1, 6, 44100);
    // Two blocks: the filter's history runs on from the first into the second.
    const std::vector<float> first(source.begin(), source.begin() + 100), second(source.begin() + 100, source.end());
    auto a = Mix(kernel.Get(), first, std::vector<float>(6 * 100, 0), kUnity, asked, 1);
    auto b = Mix(kernel.Get(), second, std::vector<float>(6 * 200, 0), kUnity, asked, 1);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(a.bus[6 * i + 3], filtered[i]) << asked;
    for (size_t i = 0; i < 200; ++i) ASSERT_EQ(b.bus[6 * i + 3], filtered[100 + i]) << asked;
  }
  // The 5.1 source's LFE channel is low-passed; the other five pass unchanged at unity.
  const auto six = RandomFloats(6 * frames, 3);
  std::vector<float> lfeIn(frames);
  for (size_t i = 0; i < frames; ++i) lfeIn[i] = six[6 * i + 3];
  const auto filtered = LowPassed(lfeIn, 1, 48000, 120);
  const MixParams allOnes{1.0f, 0, 0, 1.0f, 1.0f};
  auto r = Mix(Make(6, 6).Get(), six, std::vector<float>(6 * frames, 0), allOnes, 120, 1);
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < 6; ++c) ASSERT_EQ(r.bus[6 * i + c], c == 3 ? filtered[i] : six[6 * i + c]) << i;
  }
}

// Long blocks through the vector loops match a sum made one sample at a time: one rounded
// product and one rounded sum per bus sample, no fused or reordered operations.
TEST(MixKernel, VectorLoopsKeepTheSampleOrder) {
  const size_t frames = 1000 + 13;
  const MixParams params{0.8f, 0.3f, 0.2f, 0.6f, 0.7f};
  for (auto [source, bus] : {std::pair<WORD, WORD>{1, 2}, {2, 2}, {1, 6}, {2, 6}, {6, 6}}) {
    const auto input = RandomFloats(frames * source, source * 10 + bus);
    const auto start = RandomFloats(frames * bus, 99);
    float g[6];
    if (bus == 2) {
      const StereoGains s = StereoBalanceLaw(params);
      g[0] = s.left, g[1] = s.right;
    } else {
      SurroundGains(params, kAllSpeakers, g);
    }
    std::vector<float> expected = start;
    float peak[6] = {};
    for (size_t i = 0; i < frames; ++i) {
      const float* s = &input[i * source];
      float* b = &expected[i * bus];
      for (size_t c = 0; c < bus; ++c) {
        float x;
        float gain = g[c];
        if (source == 1) x = s[0];
        else if (source == 2 && (c == 2 || c == 3)) x = s[0] + s[1], gain = g[c] * 0.5f;
        else if (source == 2) x = s[c % 2 == 0 ? 0 : 1];
        else x = s[c];
        if (c == 3 && bus == 6) continue;  // the LFE feed is checked above
        const float product = gain * x;
        b[c] = b[c] + product;
        // A 5.1 source and a stereo source on a stereo bus report the products' peaks.
        if (source == 6 || (source == 2 && bus == 2)) peak[c] = std::max(peak[c], std::fabs(product));
      }
      if (source == 2 && bus == 6) peak[0] = std::max(peak[0], std::fabs(s[0])), peak[1] = std::max(peak[1], std::fabs(s[1]));
    }
    auto r = Mix(Make(source, bus, 48000, static_cast<DWORD>(frames)).Get(), input, start, params, 80, 0);
    for (size_t i = 0; i < frames * bus; ++i) {
      if (bus == 6 && i % 6 == 3) continue;
      ASSERT_EQ(r.bus[i], expected[i]) << source << " to " << bus << ", sample " << i;
    }
    if (source == 2) {
      EXPECT_EQ(std::vector<float>(r.peaks.begin(), r.peaks.begin() + 2), std::vector<float>(peak, peak + 2));
    }
    if (source == 6) {
      for (int c : {0, 1, 2, 4, 5}) EXPECT_EQ(r.peaks[c], peak[c]) << c;
    }
  }
}

TEST(MixKernel, RefusesOtherPairs) {
  ComPtr<IMixKernel> kernel;
  for (auto [source, bus] : {std::pair<WORD, WORD>{6, 2}, {1, 1}, {2, 4}, {4, 6}}) {
    EXPECT_THROW(CreateMixKernel(kernel.ReleaseAndGetAddressOf(), source, bus), CVsSSException) << source << bus;
  }
  EXPECT_FALSE(kernel);
}

}  // namespace
