// Channel processors and the engine: latency, capacity, learning set-up, transparency.
#include <gtest/gtest.h>

#include <vector>

#include "effects/spectral/tests/spectral_test_support.h"

namespace {

using namespace spectral_test;

// Appends one entry to the three parallel lists: an all-zero key and one flat spectrum shared by
// Spectra and MatchSpectra. 513 is 1024 / 2 + 1, one value for each bin of a 1024-sample block.
void AddFlatEntry(NoiseProfileTable& table, float noise) {
  table.Keys().push_back(std::make_shared<std::vector<float>>(kBandCount, 0.0f));
  auto row = std::make_shared<std::vector<float>>(513, noise);
  table.Spectra().push_back(row);
  table.MatchSpectra().push_back(row);
}

TEST(ChannelProcessor, RemovalLatencyAndLearningMode) {
  ChannelProcessor processor;
  processor.Configure(ChannelSetup{});
  const auto noise = WhiteNoise(4096, 0.1, 1);
  // One sample short of a block gives nothing. The 1024th completes the block and releases 512
  // samples, because PushSamples holds back half a block once; the next 1024 then come out in
  // full.
  processor.PushSamples(noise.data(), 1023);
  EXPECT_EQ(processor.Output().Count(), 0);
  processor.PushSamples(noise.data() + 1023, 1);
  EXPECT_EQ(processor.Output().Count(), 512);
  processor.PushSamples(noise.data() + 1024, 1024);
  EXPECT_EQ(processor.Output().Count(), 512 + 1024);

  // Zeros in give zeros out whatever the mask.
  ChannelProcessor quiet;
  quiet.Configure(ChannelSetup{});
  AddFlatEntry(quiet.Table(), 1e-9f);
  quiet.Table().SetFloorGain(0.3f);
  const std::vector<float> zeros(3000, 0.0f);
  quiet.PushSamples(zeros.data(), 3000);
  // 3000 zeros complete two blocks, so 2 * 1024 - 512 = 1536 samples are waiting. Sizing the
  // buffer from Count() makes PopInto ask for exactly what is there.
  std::vector<float> out(static_cast<size_t>(quiet.Output().Count()));
  quiet.Output().PopInto(out.data(), static_cast<int>(out.size()));
  for (float v : out) ASSERT_EQ(v, 0.0f);

  // Learning mode learns and neither outputs nor fills the removal ring.
  ChannelProcessor learner;
  learner.Configure(ChannelSetup{});
  learner.ConfigureTableLearning(256, 64, 2, 1);
  learner.PushSamples(noise.data(), 4096);
  EXPECT_EQ(learner.Output().Count(), 0);
  EXPECT_EQ(learner.Input().Ring().Count(), 0);
  EXPECT_GT(learner.Table().Entries(), 0u);
}

TEST(ChannelProcessor, PushSampleAndPopHandsBackFromTheNthSample) {
  ChannelProcessor processor;
  processor.Configure(ChannelSetup{});
  float out = 0;
  for (int i = 0; i < 1023; ++i) EXPECT_FALSE(processor.PushSampleAndPop(0.5f, &out)) << i;
  // The 1024th push completes the first block and hands back a sample at once. Unlike PushSamples,
  // this path does not drop the first 512 samples.
  EXPECT_TRUE(processor.PushSampleAndPop(0.5f, &out));
  EXPECT_EQ(processor.Output().Count(), 1023) << "the whole first block, untrimmed, less the one handed back";
  // The 1025th push completes no block, so its sample comes from the 1023 left over by the first
  // one.
  EXPECT_TRUE(processor.PushSampleAndPop(0.5f, &out));
}

// One run of the latency test: the channel count and the number of frames handed over in a single
// Process call.
struct LatencyCase {
  int channels;
  uint32_t frames;
};

TEST(SpectralSubtractionEngine, DeliversWholeBlocksLessHalfABlock) {
  // The lengths cover no block (1023), exactly one (1024), whole blocks (3 * 1024) and blocks with
  // a remainder: 5000 frames hold 4 blocks and deliver 4096 - 512 = 3584.
  for (const LatencyCase& c : {LatencyCase{1, 1023}, LatencyCase{1, 1024}, LatencyCase{2, 5000}, LatencyCase{6, 3 * 1024},
                               LatencyCase{2, 44100}}) {
    const WAVEFORMATEX format = Format(c.channels, 44100, 16);
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    ASSERT_EQ(engine.ChannelCount(), static_cast<size_t>(c.channels));
    const auto input = Encode(WhiteNoise(c.frames, 0.1, 2), c.channels, 16);
    // Room for 1024 frames more than the input keeps the capacity from limiting the result.
    std::vector<uint8_t> out((c.frames + 1024) * format.nBlockAlign);
    uint32_t consumed = 0;
    const uint32_t written = engine.Process(input.data(), c.frames, out.data(), c.frames + 1024, &consumed);
    const uint32_t blocks = c.frames / 1024;
    EXPECT_EQ(consumed, c.frames) << c.channels;
    // The test on blocks is needed because the arithmetic is unsigned: with no block, 0 - 512
    // would wrap to a huge count instead of 0.
    EXPECT_EQ(written, blocks ? 1024 * blocks - 512 : 0) << c.channels << " channels, " << c.frames << " frames";
  }
}

TEST(SpectralSubtractionEngine, ZeroFramesZeroCapacityAndEmptyTablesChangeNothing) {
  const WAVEFORMATEX format = Format(2, 44100, 16);
  SpectralSubtractionEngine engine;
  engine.SetFormat(&format);
  const auto input = Encode(WhiteNoise(2048, 0.1, 3), 2, 16);
  // The 0xAB fill tells untouched output from written silence: it must survive the zero-capacity
  // call and be gone after the last one.
  std::vector<uint8_t> out(8192 * 4, 0xAB);
  // Starting at 7 proves that Process writes the count even when it is given no frames.
  uint32_t consumed = 7;
  EXPECT_EQ(engine.Process(input.data(), 0, out.data(), 8192, &consumed), 0u);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(engine.Process(input.data(), 2048, out.data(), 0, &consumed), 0u);
  EXPECT_EQ(consumed, 2048u) << "input is consumed while the rings have room";
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(engine.Channel(0).Output().Count(), 1536);
  // No entry: the mask is the floor, here 0.
  EXPECT_EQ(engine.Process(input.data(), 0, out.data(), 8192, &consumed), 1536u);
  for (size_t i = 0; i < 1536 * 4; ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(SpectralSubtractionEngine, SmallCapacitiesLoseNothing) {
  const WAVEFORMATEX format = Format(2, 8000, 16);
  const auto input = Encode(WhiteNoise(30000, 0.1, 4), 2, 16);
  // Builds a fresh engine with the same tables and settings as the loop below, so that capacity is
  // the only difference between the runs.
  auto reference = [&](uint32_t capacity) {
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    AddFlatEntry(engine.Channel(0).Table(), 1e-6f);
    AddFlatEntry(engine.Channel(1).Table(), 1e-6f);
    SetRemoval(engine, 300, 300);
    return RunRemoval(engine, format, input, capacity);
  };
  // 1048576 frames of capacity is far above the 30000 frames of input, so the capacity never
  // splits this run.
  const auto whole = reference(1 << 20);
  for (uint32_t capacity : {1u, 7u, 1023u, 1024u, 5000u}) {
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    AddFlatEntry(engine.Channel(0).Table(), 1e-6f);
    AddFlatEntry(engine.Channel(1).Table(), 1e-6f);
    SetRemoval(engine, 300, 300);
    // A guard past the capacity catches writes beyond it.
    std::vector<uint8_t> buffer((capacity + 16) * 4, 0xEE);
    std::vector<uint8_t> output;
    uint32_t offset = 0, calls = 0;
    const uint32_t frames = static_cast<uint32_t>(input.size() / 4);
    // The loop normally ends at the break below: 30000 frames hold 29 blocks and deliver 29184
    // frames, which stays under this bound of 29488.
    while (output.size() < input.size() - 512 * 4) {
      uint32_t consumed = 0;
      const uint32_t written =
          engine.Process(input.data() + offset * 4, frames - offset, buffer.data(), capacity, &consumed);
      ASSERT_LE(written, capacity);
      for (size_t i = capacity * 4; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "written past the capacity";
      // Until the input is used up, each call must deliver or consume something; otherwise the
      // caller would spin without progress.
      ASSERT_TRUE(written > 0 || consumed > 0 || offset == frames) << capacity;
      output.insert(output.end(), buffer.begin(), buffer.begin() + written * 4);
      // Process may take fewer frames than offered, so only the consumed ones are skipped and the
      // rest is offered again.
      offset += consumed;
      // Turns an endless loop into a failure. The limit leaves room for capacity 1, where 29184
      // frames need at least as many calls.
      ASSERT_LT(++calls, 200000u);
      if (offset == frames && written == 0) break;
    }
    const size_t delivered = (1024 * (frames / 1024) - 512) * 4;
    ASSERT_EQ(output.size(), delivered) << capacity;
    EXPECT_TRUE(std::equal(output.begin(), output.end(), whole.begin())) << capacity;
  }
}

TEST(SpectralSubtractionEngine, UnitGainMaskIsTransparent) {
  // Floor gain 1 (attenuation 0) passes every bin at 1.0: the output is the input within one step.
  for (int bits : {16, 32}) {
    const WAVEFORMATEX format = Format(2, 44100, bits);
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    for (size_t c = 0; c < 2; ++c) AddFlatEntry(engine.Channel(c).Table(), 1.0f);
    SetRemoval(engine, 0, 600);
    const auto signal = Sum(Tones(20000, 44100, {{440, 0.25}, {1000, 0.25}}), WhiteNoise(20000, 0.01, 5));
    const auto input = Encode(signal, 2, bits);
    const auto output = RunRemoval(engine, format, input, 3000);
    const auto in = Decode(input, 2, bits, 1), out = Decode(output, 2, bits, 1);
    // The 16-bit tolerance is one quantisation step, 1 / 32768, plus a small margin for float
    // rounding; float samples have no such step and get a fixed 1e-4.
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], bits == 16 ? 1.01 / 32768 : 1e-4) << i;
  }
}

TEST(SpectralSubtractionEngine, EachChannelComesOutOfItsOwnInput) {
  // Left and right differ: through a transparent mask each output channel is its own input.
  const WAVEFORMATEX format = Format(2, 44100, 16);
  SpectralSubtractionEngine engine;
  engine.SetFormat(&format);
  for (size_t c = 0; c < 2; ++c) AddFlatEntry(engine.Channel(c).Table(), 1.0f);
  SetRemoval(engine, 0, 600);
  // The two signals share no tone and only the right one has noise, so swapped or mixed channels
  // would miss the tolerance by far.
  const auto input = EncodeChannels(
      {Tones(20000, 44100, {{440, 0.25}}), Sum(Tones(20000, 44100, {{3000, 0.2}}), WhiteNoise(20000, 0.02, 6))}, 16);
  const auto output = RunRemoval(engine, format, input, 3000);
  for (int c = 0; c < 2; ++c) {
    const auto in = Decode(input, 2, 16, c), out = Decode(output, 2, 16, c);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 1.01 / 32768) << "channel " << c << ", " << i;
  }
}

TEST(SpectralSubtractionEngine, ConfigureLearningSetsUpTablesAndLearnBlockStopsAtMaxSize) {
  const WAVEFORMATEX format = Format(2, 44100, 16);
  SpectralSubtractionEngine engine;
  engine.SetFormat(&format);
  engine.ConfigureLearning(4096, 1024, 10, 160, 2);
  for (size_t c = 0; c < 2; ++c) {
    ChannelProcessor& channel = engine.Channel(c);
    EXPECT_TRUE(channel.Learning());
    // 308224 is 100 * (4096 - 1024) + 1024: a hundred steps of 3072 samples plus the overlap.
    EXPECT_EQ(channel.Table().Reader().Ring().Capacity(), 308224);
    EXPECT_EQ(channel.Table().Reader().FrameLength(), 4096);
    EXPECT_EQ(channel.Table().Reader().OffsetB(), 1024);
    EXPECT_EQ(channel.Table().WindowIndex(), 2);
  }
  // Keeps the address of the window data, not its contents, since a rebuilt bank would hold equal
  // values and go unnoticed.
  const auto* bank = engine.Channel(0).Table().Reader().Bank().Window(kHannWindow).data();
  engine.ConfigureLearning(4096, 1024, 10, 160, 2);
  EXPECT_EQ(engine.Channel(0).Table().Reader().Bank().Window(kHannWindow).data(), bank) << "the same N keeps the bank";

  // A channel whose table is full takes no more samples; the others go on until theirs are.
  SpectralSubtractionEngine small;
  small.SetFormat(&format);
  small.ConfigureLearning(256, 64, 2, 5, 1);
  const auto bytes = Encode(WhiteNoise(20000, 0.1, 6), 2, 16);
  small.LearnBlock(bytes.data(), 0);
  EXPECT_EQ(small.Channel(0).Table().Entries(), 0u);
  // 512 + 2 * 384 = 1280 samples make three entries; a fourth would need 1664, more than the 1500
  // given.
  small.LearnBlock(bytes.data(), 1500);  // 512 samples for the first entry, 384 for each next
  EXPECT_EQ(small.Channel(0).Table().Entries(), 3u);
  EXPECT_EQ(small.Channel(1).Table().Entries(), 3u);
  // Two entries added by hand bring channel 0 from 3 to its maximum of 5 while channel 1 stays at
  // 3, so the next block meets one full table and one that still learns.
  AddFlatEntry(small.Channel(0).Table(), 1.0f);
  AddFlatEntry(small.Channel(0).Table(), 1.0f);
  // The ring's write position shows whether samples were taken at all, which the entry count alone
  // could not.
  const uint32_t written = small.Channel(0).Table().Reader().Ring().WritePosition();
  small.LearnBlock(bytes.data() + 1500 * 4, 18500);
  EXPECT_EQ(small.Channel(0).Table().Reader().Ring().WritePosition(), written);
  EXPECT_EQ(small.Channel(0).Table().Entries(), 5u);
  EXPECT_EQ(small.Channel(1).Table().Entries(), 5u);
}

TEST(SpectralSubtractionEngine, SixteenBitAndFloatMeetTheCoreAtFullScale) {
  // -32768 and -1.0f both reach the tables as -1.0: a 16-bit profile serves float audio.
  for (int bits : {16, 32}) {
    const WAVEFORMATEX format = Format(1, 44100, bits);
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    // One frame per entry and no overlap make 256 samples yield exactly one entry.
    engine.ConfigureLearning(256, 0, 1, 5, 0);
    const std::vector<float> full(256, -1.0f);
    const auto bytes = Encode(full, 1, bits);
    engine.LearnBlock(bytes.data(), 256);
    ASSERT_EQ(engine.Channel(0).Table().Entries(), 1u) << bits;
    // Bin 0 sums the frame: 256 samples of -1.0 give -256, whose square is 65536. The tables
    // therefore hold power, and a 16-bit scale other than 32768 would show up here.
    EXPECT_FLOAT_EQ((*engine.Channel(0).Table().Spectra()[0])[0], 256.0f * 256.0f) << bits;
  }
}

}  // namespace
