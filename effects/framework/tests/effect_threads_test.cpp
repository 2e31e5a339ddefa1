// Parameters written on the application thread while the streaming thread runs: every block is
// processed with one set of parameters, taken whole, and later blocks never see older ones.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "effects/framework/tests/effect_harness.h"
#include "effects/framework/tests/test_effects.h"

namespace effect_tests {
namespace {

using namespace effect_harness;

TEST(EffectThreads, EachBlockRunsWithOneSetOfParametersTakenWhole) {
  EffectGraph graph;
  Owned<HarnessSource> source;
  Owned<InPlaceEffect> effect;
  Owned<CapturingSink> sink;
  constexpr size_t kFrames = 512;
  source->format = Pcm16(1);
  source->data.assign(kFrames * 2 * 400, 0);
  source->chunkBytes = source->bufferBytes = kFrames * 2;
  ASSERT_EQ(graph.Chain({source.Filter(), effect.Filter(), sink.Filter()}), S_OK);
  TestBlock start{0, 0};
  effect->params().SetParams(&start);

  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Both fields move together; a block that mixed two writes would show value != 2 * other.
    for (int32_t v = 1; v <= 1000 && !done; ++v) {
      const TestBlock block{v, v * 2};
      effect->params().SetParams(&block);
      std::this_thread::yield();
    }
  });
  LONG code = 0;
  EXPECT_EQ(graph.RunToEnd(&code), S_OK);
  done = true;
  writer.join();
  EXPECT_EQ(code, EC_COMPLETE);

  const auto samples = Int16Of(sink->Bytes());
  ASSERT_EQ(samples.size(), kFrames * 400);
  int16_t previous = 0;
  for (size_t block = 0; block < 400; ++block) {
    const int16_t value = samples[block * kFrames];
    for (size_t i = 1; i < kFrames; ++i) ASSERT_EQ(samples[block * kFrames + i], value) << "block " << block;
    EXPECT_GE(value, previous) << "block " << block;
    previous = value;
  }
}

}  // namespace
}  // namespace effect_tests
