// The multi-tap delay against its formula y[n] = dry x[n] + sum of gain k x[n - k interval]: exact
// tap sums, the ten-second reach, the tail's length, clamping, and blocks of any size mid-stream.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/wave/wave_format.h"
#include "effects/delay/delay_processor.h"

namespace {

// Fields stand in the order of the tests' braced lists: tap count, five levels in percent,
// interval in milliseconds, dry level in percent.
struct Taps {
  int count;
  float levels[5];
  int interval;
  float dry;
};

// Drives one core as a caller would: Stream cuts the input into blocks and then drains, and Step
// makes each single call with all the settings applied afresh.
class Delay {
 public:
  Delay(WORD channels, bool pcm16, const Taps& t) : taps_(t) {
    if (pcm16) {
      format_.SetPcm(44100, 16, channels);
    } else {
      format_.SetFloat32(44100, channels);
    }
    core_.SetInputFormat(&format_);
    core_.SetOutputFormat(&format_);
  }
  // Blocks of `sizes` (cycled) into output buffers of `capacity`, then the drain in such buffers.
  template <typename T>
  std::vector<T> Stream(const std::vector<T>& in, std::vector<int> sizes, int capacity, int* tail = nullptr) {
    const int channels = format_.Channels();
    const int frames = static_cast<int>(in.size()) / channels;
    std::vector<T> out;
    std::vector<T> buffer(static_cast<size_t>(capacity) * channels);
    int at = 0;
    for (size_t i = 0; at < frames; ++i) {
      const int block = std::min(sizes[i % sizes.size()], frames - at);
      int taken = 0;
      // Process takes no more frames than the buffer holds, so a block may need several steps:
      // 5000 frames into 1024 go as four full steps and one of 904. The count written is also the
      // count consumed, so it moves the input position.
      while (taken < block) {
        const int n = Step(in.data() + static_cast<size_t>(at + taken) * channels, block - taken, buffer.data(), capacity, false);
        out.insert(out.end(), buffer.begin(), buffer.begin() + n * channels);
        taken += n;
      }
      at += block;
    }
    int drained = 0;
    // S_OK means that more of the tail is waiting. The frames that come with S_FALSE belong to the
    // tail too, so they are appended before the loop ends.
    for (;;) {
      HRESULT hr = S_OK;
      const int n = Step<T>(nullptr, 0, buffer.data(), capacity, true, &hr);
      out.insert(out.end(), buffer.begin(), buffer.begin() + n * channels);
      drained += n;
      if (hr == S_FALSE) break;
    }
    if (tail) *tail = drained;
    return out;
  }
  template <typename T>
  int Step(const T* in, int frames, T* out, int capacity, bool drain, HRESULT* result = nullptr) {
    core_.SetTapCount(taps_.count);
    core_.SetTapLevels(taps_.levels);
    core_.SetInterval(taps_.interval);
    core_.SetDryLevel(taps_.dry);
    core_.SetDrain(drain);
    // In and out: the capacity in frames going in, the frames written coming back.
    int written = capacity;
    const HRESULT hr = core_.Process(reinterpret_cast<const BYTE*>(in), frames, reinterpret_cast<BYTE*>(out), &written);
    EXPECT_TRUE(SUCCEEDED(hr));
    if (result) *result = hr;
    return written;
  }
  DelayProcessor& core() { return core_; }

 private:
  WaveFormat format_;
  Taps taps_;
  DelayProcessor core_;
};

// 600 ms at 44100 Hz is 26460 frames, so the echo of frame 0 lands on the 500 at frame 26460 and
// that of frame 100 on silence at 26560.
TEST(DelayProcessor, OneTapAddsItsLevelOfTheInputOneIntervalBack) {
  std::vector<int16_t> in(30000, 0);
  in[0] = 1000;
  in[26460] = 500;
  in[100] = -2000;
  Delay d(1, true, {1, {60, 0, 0, 0, 0}, 600, 100});
  int tail = 0;
  const auto out = d.Stream(in, {30000}, 30000, &tail);
  EXPECT_EQ(d.core().IntervalFrames(), 26460);
  ASSERT_EQ(out.size(), in.size() + 26459);
  EXPECT_EQ(out[26460], 1100);            // 0.6 x 1000 + 500
  EXPECT_EQ(out[26560], -1200);           // 0.6 x -2000
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[100], -2000);
  // One frame before the first echo is due; an interval one frame short would show here.
  EXPECT_EQ(out[26459], 0);
  EXPECT_EQ(tail, 26459);
}

TEST(DelayProcessor, FiveTapsAtTwoSecondsReachTenSecondsBack) {
  // One frame more than the longest reach, 5 x 88200 = 441000, so the fifth echo falls on the last
  // input frame and not in the drain.
  const size_t frames = 441001;
  std::vector<float> in(frames, 0.0f);
  in[0] = 1.0f;
  Delay d(1, false, {5, {100, 70, 51.2f, 40.96f, 32.768f}, 2000, 100});
  const auto out = d.Stream(in, {44100}, 44100);
  EXPECT_EQ(d.core().RingFrames(), 441000);
  const float expected[] = {1.0f, 1.0f, 0.7f, 0.512f, 0.4096f, 0.32768f};
  for (size_t k = 0; k <= 5; ++k) EXPECT_FLOAT_EQ(out[k * 88200], expected[k]) << k;
  EXPECT_EQ(out[88199], 0.0f);
  EXPECT_EQ(out[441001], 0.0f);
}

TEST(DelayProcessor, TailIsTapsTimesIntervalLessOneFramesInAnyBuffers) {
  std::vector<int16_t> in(2 * 5000, 3000);
  // The tail is 3 x 8820 - 1 = 26459 frames; the capacities are smaller than it, exactly equal and
  // larger. With 4410 the sixth buffer carries only 4409 frames.
  for (int capacity : {4410, 26459, 50000}) {
    Delay d(2, true, {3, {70, 49, 34.3f, 0, 0}, 200, 100});
    int tail = 0;
    const auto out = d.Stream(in, {5000}, capacity, &tail);
    EXPECT_EQ(tail, 26459) << capacity;
    // The last counted frame still holds the third tap's echo of the input's last frames.
    EXPECT_EQ(out[2 * (5000 + 26458)], static_cast<int16_t>(34.3f / 100.0f * 3000.0f)) << capacity;
  }
  // A drain before any block, and blocks of nothing, are harmless.
  Delay idle(1, false, {2, {50, 25, 0, 0, 0}, 10, 100});
  float buffer[1000];
  EXPECT_EQ(idle.Step<float>(nullptr, 0, buffer, 1000, false), 0);
  HRESULT hr = S_OK;
  // 10 ms is 441 frames, so the silent tail of 881 fits into one buffer and S_FALSE comes with the
  // first call.
  EXPECT_EQ(idle.Step<float>(nullptr, 0, buffer, 1000, true, &hr), 2 * 441 - 1);
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(buffer[0], 0.0f);
}

TEST(DelayProcessor, SixteenBitSumsAreClampedAndDryZeroIsAFloorNotSilence) {
  std::vector<int16_t> in(5000, 0);
  in[0] = 10000;
  in[4410] = 30000;
  in[10] = 30000;
  Delay d(1, true, {1, {100, 0, 0, 0, 0}, 100, 100});
  const auto out = d.Stream(in, {5000}, 5000);
  // 30000 plus the full echo of 10000 is 40000, beyond the 16-bit range.
  EXPECT_EQ(out[4410], 32767);
  Delay quiet(1, true, {1, {100, 0, 0, 0, 0}, 100, 0});
  const auto q = quiet.Stream(in, {5000}, 5000);
  // 30000 at 0.001 percent: 0.3, truncated to 0; the tap still sounds.
  EXPECT_EQ(q[10], 0);
  EXPECT_EQ(q[4410], 10000);
  std::vector<float> f = {1000.0f, 0.0f};
  // In float the floor is visible: 1000 x 0.001 percent is 0.01.
  Delay floor(1, false, {1, {100, 0, 0, 0, 0}, 100, 0});
  EXPECT_FLOAT_EQ(floor.Stream(f, {2}, 2)[0], 0.01f);
}

TEST(DelayProcessor, BlocksShorterOrLongerThanTheBufferLoseAndInsertNothing) {
  std::vector<int16_t> in(2 * 20000);
  // A changing signal, since a lost or repeated frame would go unnoticed in a constant one.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(9000 * std::sin(0.003 * static_cast<double>(i)));
  const Taps taps{4, {45, 20.25f, 9.1125f, 4.100625f, 0}, 50, 80};
  Delay whole(2, true, taps);
  const auto expected = whole.Stream(in, {20000}, 20000);
  ASSERT_EQ(expected.size(), in.size() + 2 * (4 * 2205 - 1));
  // Block sizes and capacities are paired so that blocks fall below, match and exceed the buffer,
  // down to a single frame.
  for (const auto& [sizes, capacity] : {std::pair{std::vector<int>{300, 5000, 17}, 1024}, {std::vector<int>{4096}, 4096}, {std::vector<int>{1, 2000}, 700}}) {
    Delay d(2, true, taps);
    EXPECT_EQ(d.Stream(in, sizes, capacity), expected) << capacity;
  }
  // The formula itself at a few frames.
  for (size_t n : {0u, 2205u, 4410u, 8820u, 15000u}) {
    for (size_t c = 0; c < 2; ++c) {
      float y = 0.8f * in[2 * n + c];
      for (int k = 1; k <= 4; ++k)
        if (n >= static_cast<size_t>(k) * 2205) y += taps.levels[k - 1] / 100.0f * in[2 * (n - static_cast<size_t>(k) * 2205) + c];
      // The match is exact, so the sum above is built in float and truncated only once, at the
      // end.
      EXPECT_EQ(expected[2 * n + c], static_cast<int16_t>(y)) << n;
    }
  }
}

}  // namespace
