// Learning with worker threads: the same tables as learning on the caller, bit for bit.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "effects/spectral/channel_processor.h"
#include "effects/spectral/learning_workers.h"

namespace {

std::vector<float> Noise(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, 0.1f);
  std::vector<float> samples(count);
  for (float& s : samples) s = normal(random);
  return samples;
}

std::unique_ptr<ChannelProcessor> Learner(int n, int overlap, int framesPerEntry, int window) {
  auto channel = std::make_unique<ChannelProcessor>();
  ChannelSetup setup;
  setup.frameLength = n;
  setup.framesPerEntry = framesPerEntry;
  setup.windowIndex = window;
  channel->Configure(setup);
  channel->ConfigureTableLearning(n, overlap, framesPerEntry, window);
  return channel;
}

TEST(LearningWorkers, TablesMatchLearningOnTheCaller) {
  struct Case {
    int n, overlap, framesPerEntry, window;
  };
  // Windows with and without, overlaps that make the learning ring wrap many times.
  for (const Case& c : {Case{256, 64, 4, 1}, Case{512, 0, 3, 0}, Case{128, 96, 20, 3}, Case{1024, 256, 1, 4}}) {
    const auto noise = Noise(static_cast<size_t>(400 * c.n), static_cast<unsigned>(c.n + c.window));
    LearningWorkers workers(3);
    auto alone = Learner(c.n, c.overlap, c.framesPerEntry, c.window);
    auto helped = Learner(c.n, c.overlap, c.framesPerEntry, c.window);
    helped->Table().SetWorkers(&workers);
    // Different runs into each: entries don't depend on how the samples arrive.
    alone->PushSamples(noise.data(), static_cast<int>(noise.size()));
    for (size_t at = 0, run = 1; at < noise.size(); at += run, run = run * 3 % 997 + 1) {
      run = std::min(run, noise.size() - at);
      helped->PushSamples(noise.data() + at, static_cast<int>(run));
    }
    NoiseProfileTable& a = alone->Table();
    NoiseProfileTable& b = helped->Table();
    ASSERT_EQ(a.Entries(), b.Entries()) << c.n;
    ASSERT_GT(a.Entries(), 3u) << c.n;
    for (size_t j = 0; j < a.Entries(); ++j) {
      ASSERT_EQ(*a.Keys()[j], *b.Keys()[j]) << c.n << " entry " << j;
      ASSERT_EQ(*a.Spectra()[j], *b.Spectra()[j]) << c.n << " entry " << j;
    }
  }
}

TEST(LearningWorkers, ATableGoneWithEntriesInFlightWaitsForThem) {
  LearningWorkers workers(2);
  const auto noise = Noise(200 * 512, 7);
  for (int round = 0; round < 3; ++round) {
    auto channel = Learner(512, 128, 2, 1);
    channel->Table().SetWorkers(&workers);
    channel->PushSamples(noise.data(), static_cast<int>(noise.size()));
    EXPECT_GT(channel->Table().Entries(), 10u);
  }
}

TEST(LearningWorkers, NoThreadsRunsJobsOnTheCaller) {
  LearningWorkers none(0);
  int ran = 0;
  none.Post([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

}  // namespace
