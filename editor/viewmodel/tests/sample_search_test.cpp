// The sample searches over real engine tracks of 8-bit, 16-bit and float samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "editor/viewmodel/sample_search.h"
#include "engine/core/tests/song_test_support.h"

namespace {

using namespace songtest;

// A mono track of `frames` samples of `signal` (full scale 1.0) in the given bits.
ComPtr<ITrack> SignalTrack(int bits, int64_t frames, const std::function<double(int64_t)>& signal) {
  const int bytes = SearchSampleBytes(bits);
  std::vector<BYTE> data(static_cast<size_t>(frames) * static_cast<size_t>(bytes));
  for (int64_t i = 0; i < frames; ++i) {
    const double v = signal(i);
    BYTE* at = &data[static_cast<size_t>(i) * static_cast<size_t>(bytes)];
    // 8-bit samples are unsigned around 128, so silence is the byte 128 and -0.75 becomes 33. The
    // 16-bit and float samples are signed around 0.
    if (bits == 8) {
      *at = static_cast<BYTE>(std::lround(128 + 127 * v));
    } else if (bits == 16) {
      const auto s = static_cast<int16_t>(std::lround(32767 * v));
      // memcpy avoids writing through a cast pointer into a byte buffer, which would break the
      // aliasing rules.
      std::memcpy(at, &s, 2);
    } else {
      const auto f = static_cast<float>(v);
      std::memcpy(at, &f, 4);
    }
  }
  ComPtr<ITrack> track;
  // gtest's ASSERT macros need a function returning void, so the checks in this helper are
  // EXPECTs.
  EXPECT_EQ(CreateTrack("signal", ClipFormat{44100, static_cast<WORD>(bits), 1}, track.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(track->InsertStreamInstance(MakeInstance(data, ClipFormat{44100, static_cast<WORD>(bits), 1}).Get(), 0, 0),
            S_OK);
  return track;
}

// Records the calls a scan makes and can ask it to stop, so a test can check the order of
// percentages and how the scan was closed.
class Progress final : public SearchProgress {
 public:
  void Open(const std::string& text) override { caption = text; }
  bool Update(int percent) override {
    percents.push_back(percent);
    // True asks the scan to cancel. The call is recorded first, so cancelAt = 2 lets two updates
    // pass and stops at the third; -1 lets them all pass.
    return cancelAt >= 0 && static_cast<int>(percents.size()) > cancelAt;
  }
  void Close(bool wasCancelled) override {
    closed = true;
    cancelled = wasCancelled;
  }
  std::string caption;
  std::vector<int> percents;
  int cancelAt = -1;
  bool closed = false, cancelled = false;
};

class SampleSearch : public ::testing::TestWithParam<int> {
 protected:
  // The channel holds a plain pointer, so the test's ComPtr must stay alive while it is used.
  // dataEnd is exclusive: with 1000 frames the last sample is 999.
  SearchChannel Channel(ITrack* track, int64_t frames) {
    SearchChannel c;
    c.track = track;
    c.bitsPerSample = GetParam();
    c.dataStart = 0;
    c.dataEnd = frames;
    return c;
  }
  // Blocks smaller than the signal, so the scans cross block edges.
  std::vector<uint8_t> Buffer(const SearchChannel& c, DWORD* frames) { return AllocateSearchBuffer(c, 64, 44100, frames); }
};

TEST_P(SampleSearch, AnEmptySelectionHalfwayBetweenTwoCrossingsGoesToTheEarlier) {
  // Positive below 100, negative to 200, positive again.
  ComPtr<ITrack> track = SignalTrack(GetParam(), 300, [](int64_t i) { return (i / 100) % 2 ? -0.5 : 0.5; });
  const SearchChannel c = Channel(track.Get(), 300);
  DWORD n = 0;
  std::vector<uint8_t> buffer = Buffer(c, &n);
  ASSERT_EQ(n, 64u);
  const int64_t u = ScanZeroCrossing(c, -1, 150, buffer, n);
  const int64_t w = ScanZeroCrossing(c, +1, 150, buffer, n);
  // A crossing is reported as the first sample with the new sign: 100 is the first negative one
  // and 200 the first positive one after it.
  EXPECT_EQ(u, 100);
  EXPECT_EQ(w, 200);
  // Both crossings are 50 away from 150, and the tie goes to the earlier. From 160 the distances
  // are 60 and 40, so the later one is taken.
  EXPECT_EQ(NearerCrossing(150, u, w, 299), 100);
  EXPECT_EQ(NearerCrossing(160, u, w, 299), 200);
}

TEST_P(SampleSearch, OnSilenceNoCrossingIsFoundAndTheNearerDataEndWins) {
  ComPtr<ITrack> track = SignalTrack(GetParam(), 1000, [](int64_t) { return 0.0; });
  const SearchChannel c = Channel(track.Get(), 1000);
  DWORD n = 0;
  std::vector<uint8_t> buffer = Buffer(c, &n);
  for (int64_t x : {100, 900}) {
    const int64_t u = ScanZeroCrossing(c, -1, x, buffer, n);
    const int64_t w = ScanZeroCrossing(c, +1, x, buffer, n);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(w, 999);
    // From 100 the start is 100 away and the last sample 899; from 900 it is 900 against 99.
    EXPECT_EQ(NearerCrossing(x, u, w, 999), x < 500 ? 0 : 999);
  }
  // Beyond the ends the scans answer the ends themselves.
  EXPECT_EQ(ScanZeroCrossing(c, +1, 999, buffer, n), 999);
  EXPECT_EQ(ScanZeroCrossing(c, -1, -5, buffer, n), 0);
  // The maximum of silence stays at the range's start.
  EXPECT_EQ(ScanMaximum(c, 200, 800, buffer, n, nullptr, ""), 200);
}

TEST_P(SampleSearch, TheMaximumOfTwoEqualPeaksIsTheFirst) {
  ComPtr<ITrack> track = SignalTrack(GetParam(), 1000, [](int64_t i) {
    // The peaks have opposite signs, so the search has to compare magnitudes. Rounding keeps them
    // equal in each format: in 8 bits they are 223 and 33, both 95 away from 128.
    if (i == 300) return 0.75;
    if (i == 700) return -0.75;
    return 0.1 * std::sin(static_cast<double>(i) * 0.3);
  });
  const SearchChannel c = Channel(track.Get(), 1000);
  DWORD n = 0;
  std::vector<uint8_t> buffer = Buffer(c, &n);
  Progress progress;
  EXPECT_EQ(ScanMaximum(c, 0, 1000, buffer, n, &progress, "Searching"), 300);
  EXPECT_EQ(progress.caption, "Searching");
  ASSERT_FALSE(progress.percents.empty());
  EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
  EXPECT_EQ(progress.percents.back(), 100);
  EXPECT_TRUE(progress.closed && !progress.cancelled);
  // After the first peak only the second is left.
  EXPECT_EQ(ScanMaximum(c, 301, 1000, buffer, n, nullptr, ""), 700);
}

// Runs each TEST_P above once per sample format; GetParam() is the bit count.
INSTANTIATE_TEST_SUITE_P(Bits, SampleSearch, ::testing::Values(8, 16, 32));

TEST(SampleSearchFailures, CancelsRangesOutsideTheDataAndMissingReadersEndTheSearch) {
  ComPtr<ITrack> track = SignalTrack(16, 1000, [](int64_t i) { return i == 900 ? 0.9 : 0.2; });
  // bitsPerSample stays at its default, which has to match the 16-bit track.
  SearchChannel c;
  c.track = track.Get();
  c.dataEnd = 1000;
  DWORD n = 0;
  std::vector<uint8_t> buffer = AllocateSearchBuffer(c, 64, 44100, &n);
  Progress cancel;
  cancel.cancelAt = 2;
  // A cancelled search gives -1, not the best position found so far.
  EXPECT_EQ(ScanMaximum(c, 0, 1000, buffer, n, &cancel, ""), -1);
  EXPECT_TRUE(cancel.closed && cancel.cancelled);
  // The data ends before 1000, so this range starts just outside it; the next one lies wholly
  // before 0.
  EXPECT_EQ(ScanMaximum(c, 1000, 2000, buffer, n, nullptr, ""), -1);
  EXPECT_EQ(ScanMaximum(c, -500, -1, buffer, n, nullptr, ""), -1);
  // Without a reader nothing is found: the defaults.
  c.track = nullptr;
  EXPECT_EQ(ScanMaximum(c, 0, 1000, buffer, n, nullptr, ""), -1);
  // Unlike ScanMaximum, the crossing scans have no failure value: without a reader they answer the
  // data's last or first sample, as on silence.
  EXPECT_EQ(ScanZeroCrossing(c, +1, 10, buffer, n), 999);
  EXPECT_EQ(ScanZeroCrossing(c, -1, 10, buffer, n), 0);
  // A buffer too large to be had falls back to a tenth of the rate.
  c.channels = 2;
  std::vector<uint8_t> fallback = AllocateSearchBuffer(c, int64_t{1} << 40, 44100, &n);
  EXPECT_EQ(n, 4410u);
  // Two channels of 2 bytes make 4 bytes a frame. The frame count written to n must be used for
  // the scans, since it can be smaller than the one asked for.
  EXPECT_EQ(fallback.size(), 4410u * 4);
}

}  // namespace
