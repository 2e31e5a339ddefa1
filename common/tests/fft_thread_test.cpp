#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/dsp/fft.h"

namespace {

// A thread's work: plan its own lengths, then run forward and inverse transforms, checking that the
// round trip comes back; returns the number of mismatches.
int PlanAndRun(size_t first, int steps) {
  int mismatches = 0;
  for (int s = 0; s < steps; ++s) {
    const size_t n = first << (s % 6);
    RealFft<float> single;
    RealFft<double> dual;
    InterleavedFft interleaved;
    if (!single.Init(n) || !dual.Init(n) || !interleaved.Init(n, 2)) return -1;
    std::vector<float> a(n + 2);
    std::vector<double> b(n + 2);
    for (size_t j = 0; j < n; ++j) a[j] = b[j] = static_cast<float>((j * 7919 + s) % 101) / 101.0f;
    const std::vector<float> keep(a.begin(), a.begin() + static_cast<long>(n));
    single.Forward(a.data());
    single.Inverse(a.data());
    dual.Forward(b.data());
    dual.Inverse(b.data());
    for (size_t j = 0; j < n; ++j) {
      if (std::abs(a[j] - keep[j]) > 1e-4f || std::abs(b[j] - keep[j]) > 1e-9) ++mismatches;
    }
  }
  return mismatches;
}

TEST(FftThreads, TwoThreadsPlanDifferentLengthsAndRunAtOnce) {
  int first = 0, second = 0;
  std::thread a([&] { first = PlanAndRun(64, 40); });
  std::thread b([&] { second = PlanAndRun(2048, 40); });
  a.join();
  b.join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
}

}  // namespace
