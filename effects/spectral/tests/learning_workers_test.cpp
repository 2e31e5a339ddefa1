// Learning with worker threads: the same tables as learning on the caller, bit for bit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <memory>
#include <random>
#include <string>
#include <thread>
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

void ExpectSameTables(NoiseProfileTable& a, NoiseProfileTable& b, const std::string& what) {
  ASSERT_EQ(a.Entries(), b.Entries()) << what;
  ASSERT_GT(a.Entries(), 3u) << what;
  for (size_t j = 0; j < a.Entries(); ++j) {
    ASSERT_EQ(*a.Keys()[j], *b.Keys()[j]) << what << " entry " << j;
    ASSERT_EQ(*a.Spectra()[j], *b.Spectra()[j]) << what << " entry " << j;
  }
}

// Band keys where the scalar leaves its fast path: silent stretches (bins of zero power), samples
// whose powers overflow the float range, and very quiet ones.
TEST(LearningWorkers, KeysOfSilenceOverflowAndQuietMatchTheCaller) {
  auto samples = Noise(300 * 256, 3);
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t stretch = i / 2000 % 4;
    if (stretch == 1) samples[i] = 0.0f;
    if (stretch == 2) samples[i] *= 1e18f;
    if (stretch == 3) samples[i] *= 1e-20f;
  }
  LearningWorkers workers(3);
  auto alone = Learner(256, 64, 5, 1);
  auto helped = Learner(256, 64, 5, 1);
  helped->Table().SetWorkers(&workers);
  alone->PushSamples(samples.data(), static_cast<int>(samples.size()));
  helped->PushSamples(samples.data(), static_cast<int>(samples.size()));
  ExpectSameTables(alone->Table(), helped->Table(), "special values");
}

// A recording played as a loop gives the entries of the same samples pushed one by one, whether
// the loop follows other samples, is taken up again where it stopped, jumps, follows a resized
// ring, or is followed by other samples, with or without the workers.
TEST(LearningWorkers, ALoopLearnsAsItsSamplesPushed) {
  struct Case {
    int n, overlap, framesPerEntry, window;
    size_t length;
  };
  // Loops shorter and longer than an entry's frames, with and without overlap.
  // After the loop the workers go on, or are let go and the caller reads the ring itself.
  for (const bool detach : {false, true})
  for (const Case& c : {Case{256, 64, 4, 1, 700}, Case{512, 0, 3, 0, 5000}, Case{128, 96, 20, 3, 333},
                        Case{1024, 256, 2, 4, 1024}}) {
    const std::string what = std::to_string(c.n) + "/" + std::to_string(c.length) + (detach ? " alone after" : "");
    const auto recording = Noise(c.length, static_cast<unsigned>(c.n));
    const auto before = Noise(static_cast<size_t>(3 * c.n + 17), 99);
    NoiseProfileTable::Loop loop;
    auto unrolled = std::make_shared<std::vector<float>>();
    LearningWorkers workers(3);
    auto alone = Learner(c.n, c.overlap, c.framesPerEntry, c.window);
    auto helped = Learner(c.n, c.overlap, c.framesPerEntry, c.window);
    helped->Table().SetWorkers(&workers);
    const size_t reach = c.length + static_cast<size_t>(helped->Table().EntrySpan());
    while (unrolled->size() < reach) unrolled->insert(unrolled->end(), recording.begin(), recording.end());
    loop.unrolled = unrolled;
    loop.length = c.length;
    // The same samples into `alone` one run at a time, from `position` of the loop.
    const auto pushLoop = [&](size_t from, size_t count) {
      for (size_t i = 0; i < count; ++i) alone->PushSamples(&recording[(from + i) % c.length], 1);
    };
    alone->PushSamples(before.data(), static_cast<int>(before.size()));
    helped->PushSamples(before.data(), static_cast<int>(before.size()));
    size_t position = 5 % c.length;
    for (int pass = 0; pass < 6; ++pass) {
      const size_t from = position, count = 40 * static_cast<size_t>(c.n) + static_cast<size_t>(pass);
      pushLoop(from, count);
      helped->Table().LearnLoop(loop, position, static_cast<int>(count));
      ASSERT_EQ(position, (from + count) % c.length) << what;
    }
    // A jump in the loop, then a resized (emptied) ring where the loop stopped: each starts the
    // loop afresh.
    for (int change = 0; change < 2; ++change) {
      if (change == 0) position = (position + 3) % c.length;
      for (auto* channel : {alone.get(), helped.get()}) {
        if (change == 1) channel->Table().Reader().Ring().Resize(channel->Table().Reader().Ring().Capacity());
      }
      for (int pass = 0; pass < 2; ++pass) {
        const size_t from = position, count = 30 * static_cast<size_t>(c.n);
        pushLoop(from, count);
        helped->Table().LearnLoop(loop, position, static_cast<int>(count));
      }
    }
    // Other samples after the loop: their first entries also take the loop's last samples.
    if (detach) helped->Table().SetWorkers(nullptr);
    alone->PushSamples(before.data(), static_cast<int>(before.size()));
    helped->PushSamples(before.data(), static_cast<int>(before.size()));
    ExpectSameTables(alone->Table(), helped->Table(), what);
  }
}

// The first entries of a loop that follows other samples take their first frames partly or wholly
// from those samples and the rest from the loop: the same entries however many frames that is,
// and when the loop stops before such an entry is complete and other samples follow.
TEST(LearningWorkers, EntriesThatBeginBeforeALoopMatchTheSamplesPushed) {
  constexpr int n = 256, overlap = 64, framesPerEntry = 4;
  const auto recording = Noise(1500, 11);
  const auto earlier = Noise(1100, 12);
  // With the overlap ahead of the first frame: one frame's start, two frames', every frame's
  // (the last frame's start up to its end), an entry's span and more (the entry from the ring).
  for (const size_t count : {3 * recording.size() + 7, size_t{200}})
  for (const int pushedBefore : {0, 1, 127, 128, 129, 500, 700, 705, 767, 768, 900, 1023}) {
    LearningWorkers workers(2);
    auto alone = Learner(n, overlap, framesPerEntry, 1);
    auto helped = Learner(n, overlap, framesPerEntry, 1);
    helped->Table().SetWorkers(&workers);
    auto unrolled = std::make_shared<std::vector<float>>(recording);
    unrolled->insert(unrolled->end(), recording.begin(), recording.begin() + helped->Table().EntrySpan());
    const NoiseProfileTable::Loop loop{unrolled, recording.size()};
    alone->PushSamples(earlier.data(), pushedBefore);
    helped->PushSamples(earlier.data(), pushedBefore);
    for (size_t i = 0; i < count; ++i) alone->PushSamples(&recording[i % recording.size()], 1);
    size_t position = 0;
    helped->Table().LearnLoop(loop, position, static_cast<int>(count));
    for (auto* channel : {alone.get(), helped.get()}) {
      for (int again = 0; again < 3; ++again) channel->PushSamples(earlier.data(), static_cast<int>(earlier.size()));
    }
    ExpectSameTables(alone->Table(), helped->Table(),
                     std::to_string(count) + " after " + std::to_string(pushedBefore) + " pushed");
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

// With every worker held up, a table waiting for its entries analyses them on the caller.
TEST(LearningWorkers, ATableWhoseWorkersAreBusyLearnsOnTheCaller) {
  LearningWorkers workers(1);
  std::promise<void> release;
  std::once_flag released;
  const auto letGo = [&] { std::call_once(released, [&] { release.set_value(); }); };
  workers.Post([held = release.get_future().share()] { held.wait(); });
  // Lets the worker go after a while, so that a caller which only waits fails rather than hangs.
  std::promise<void> done;
  std::atomic<bool> timedOut{false};
  std::thread watchdog([&, finished = done.get_future()] {
    if (finished.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
      timedOut = true;
      letGo();
    }
  });
  const auto noise = Noise(200 * 256, 5);
  auto alone = Learner(256, 64, 3, 1);
  auto helped = Learner(256, 64, 3, 1);
  helped->Table().SetWorkers(&workers);
  alone->PushSamples(noise.data(), static_cast<int>(noise.size()));
  helped->PushSamples(noise.data(), static_cast<int>(noise.size()));
  ExpectSameTables(alone->Table(), helped->Table(), "busy workers");
  done.set_value();
  watchdog.join();
  letGo();
  EXPECT_FALSE(timedOut) << "the caller waited for the held worker";
}

TEST(LearningWorkers, NoThreadsRunsJobsOnTheCaller) {
  LearningWorkers none(0);
  int ran = 0;
  none.Post([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

}  // namespace
