/*
 * Runs two spectrum analyses of different sizes on two threads, each with an engine of its own,
 * and compares one bin's level with theory. State shared between the engines while they plan or
 * run would show up as a wrong level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "common/dsp/frequency_analyzer.h"

namespace {

// An analysis of its own size on each thread: both plan and run at once.
double Analyse(int n, int bin) {
  FrequencyAnalyzer engine;
  engine.SetFftSize(n);
  engine.SetChannels(2);
  engine.SetSampleRate(44100);
  engine.SetWindowType(FrequencyAnalyzer::kRectangular);
  std::vector<int16_t> frames(static_cast<size_t>(n) * 2 * 4);
  for (size_t i = 0; i < frames.size() / 2; ++i) {
    // The tone makes exactly `bin` cycles in n frames, so the rectangular window leaks nothing
    // into other bins. 16384 is half of 32768, and 20 log10(0.5) = -6.02 dB.
    frames[2 * i] = frames[2 * i + 1] = static_cast<int16_t>(16384 * std::sin(2 * 3.14159265358979 * bin * i / n));
  }
  // 1e9 lies far outside the tolerance, so a failed step also fails the expectation.
  if (!engine.Begin() || !engine.Feed(frames.data(), n * 4) || !engine.End()) return 1e9;
  return 10 * std::log10(engine.GetNarrowBandPower()[bin * 2 + 1]);
}

TEST(FrequencyAnalyzerThreads, TwoAnalyzersPlanAndRunAtOnce) {
  double a = 0, b = 0;
  std::thread first([&] { a = Analyse(2048, 40); });
  std::thread second([&] { b = Analyse(8192, 300); });
  first.join();
  second.join();
  EXPECT_NEAR(a, -6.02, 0.05);
  EXPECT_NEAR(b, -6.02, 0.05);
}

}  // namespace
