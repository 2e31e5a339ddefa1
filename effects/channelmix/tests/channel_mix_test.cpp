// VsFxMonoToStereo and VsFxStereoToMono from the program folder in real graphs: the mixing tables
// on 16-bit, float and six-channel input, the output type's channel count, the refused mono
// input, the parameters and records, and sox's remix as an outside reference.
#include <gtest/gtest.h>

#include "com/memory_stream.h"
#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/mono_to_stereo_params.h"
#include "effects/interfaces/stereo_to_mono_params.h"

namespace {

using namespace effect_harness;
using effect_runs::RunThrough;
using vs::com::ComPtr;

// The fixture's library members outlive the locals of a test body, so the filters and interface
// pointers a test holds are released before the library objects are destroyed.
class ChannelMix : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a plug-in that does not load is
  // reported with its path and not as a row of failed calls.
  void SetUp() override {
    ASSERT_TRUE(spread.Loaded()) << spread.Path();
    ASSERT_TRUE(mix.Loaded()) << mix.Path();
  }
  // Sets the parameters through the filter's own parameter interface before any graph is built.
  // Callers that want to change or read them later pass params and get the same interface back;
  // the others leave it null.
  template <typename Params>
  ComPtr<IBaseFilter> Make(PluginLibrary& plugin, REFCLSID clsid, ChannelLevelsBlock block, ComPtr<Params>* params = nullptr) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(plugin.Create(clsid, &filter), S_OK);
    ComPtr<Params> p;
    EXPECT_EQ(filter.As(&p), S_OK);
    EXPECT_EQ(p->SetParams(&block), S_OK);
    if (params) *params = p;
    return filter;
  }
  // The block's values stand in the order left level, right level, left reversal, right reversal
  // and two reserved numbers, with levels in percent. The channel count is checked here, so every
  // caller also proves that the output is stereo, whatever the input was.
  effect_runs::RunResult Spread(const WaveFormat& format, const std::vector<BYTE>& in, ChannelLevelsBlock block) {
    auto filter = Make<IMonoToStereoParams>(spread, CLSID_MonoToStereoFilter, block);
    auto r = RunThrough(filter.Get(), format, in);
    EXPECT_EQ(r.connected, S_OK);
    EXPECT_EQ(r.code, EC_COMPLETE);
    EXPECT_EQ(r.format.Channels(), 2);
    return r;
  }
  effect_runs::RunResult Mix(const WaveFormat& format, const std::vector<BYTE>& in, ChannelLevelsBlock block) {
    auto filter = Make<IStereoToMonoParams>(mix, CLSID_StereoToMonoFilter, block);
    auto r = RunThrough(filter.Get(), format, in);
    EXPECT_EQ(r.connected, S_OK);
    EXPECT_EQ(r.code, EC_COMPLETE);
    EXPECT_EQ(r.format.Channels(), 1);
    return r;
  }

  PluginLibrary spread{"VsFxMonoToStereo"};
  PluginLibrary mix{"VsFxStereoToMono"};
};

// A level scales the sample, a reversal negates it, and the fraction is cut off toward zero. With
// levels 50 and 100 and the left side reversed, -3 gives 1.5 and so 1 on the left, and -3 on the
// right. The extremes -32768 and 32767 must pass unchanged at level 100.
TEST_F(ChannelMix, MonoToStereoSpreadsWithLevelsAndReversals) {
  struct Case {
    ChannelLevelsBlock block;
    WORD channels;
    std::vector<int16_t> in, out;
  } cases[] = {
      {{100, 100, 0, 0, 0, 0}, 1, {1000, -32768, 32767}, {1000, 1000, -32768, -32768, 32767, 32767}},
      {{50, 100, 1, 0, 0, 0}, 1, {1000, -3}, {-500, 1000, 1, -3}},
      {{100, 0, 0, 1, 0, 0}, 1, {-32768}, {-32768, 0}},
      // Two channels: the louder sample, the first on a tie.
      {{100, 100, 0, 0, 0, 0}, 2, {300, -800, 500, -500}, {-800, -800, 500, 500}},
      // Six channels: the first of each frame.
      {{100, 100, 0, 0, 0, 0}, 6, {7, 9000, 9000, 9000, 9000, 9000}, {7, 7}},
  };
  for (const auto& c : cases) {
    const WaveFormat format = c.channels == 6 ? Extensible(Pcm16(6)) : Pcm16(c.channels);
    // The level and channel count are printed on failure because the cases share one assertion.
    EXPECT_EQ(Int16Of(Spread(format, BytesOf(c.in), c.block).bytes), c.out) << c.block.leftLevel << " " << c.channels;
  }
  // Floats are not limited.
  EXPECT_EQ(FloatOf(Spread(Float32(1), BytesOf(std::vector<float>{1.5f}), {100, 50, 0, 0, 0, 0}).bytes), (std::vector<float>{1.5f, 0.75f}));
}

// Each output sample is left x level plus right x level, after any reversal. At 50 and 50, 1000
// and 3000 give 2000, while -1 and 0 give -0.5, which is cut to 0. With the right side reversed at
// full levels, 20000 and -20000 add up to 40000, which is held at 32767 and must not wrap.
TEST_F(ChannelMix, StereoToMonoMixesWithLevelsAndReversals) {
  struct Case {
    ChannelLevelsBlock block;
    std::vector<int16_t> in, out;
  } cases[] = {
      {{50, 50, 0, 0, 0, 0}, {1000, 3000, -1, 0}, {2000, 0}},
      {{100, 100, 0, 1, 0, 0}, {1000, 1000, 20000, -20000}, {0, 32767}},
      {{100, 0, 0, 0, 0, 0}, {1234, -32768}, {1234}},
      {{100, 100, 1, 1, 0, 0}, {-20000, -20000}, {32767}},
  };
  for (const auto& c : cases) EXPECT_EQ(Int16Of(Mix(Pcm16(2), BytesOf(c.in), c.block).bytes), c.out) << c.block.leftLevel;
  // Six channels: the first two of each frame.
  EXPECT_EQ(Int16Of(Mix(Extensible(Pcm16(6)), BytesOf(std::vector<int16_t>{100, 300, 9999, 9999, 9999, 9999}), {50, 50, 0, 0, 0, 0}).bytes),
            (std::vector<int16_t>{200}));
}

// The input is 132300 samples of a ramp from -1000 to 999, long enough to expose a frame lost or
// repeated between buffers, since that would shift all the values after it.
TEST_F(ChannelMix, LongRunsKeepEveryFrame) {
  std::vector<int16_t> in(3 * 44100);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(i % 2000 - 1000);
  const auto spreadOut = Int16Of(Spread(Pcm16(1), BytesOf(in), {100, 100, 0, 0, 0, 0}).bytes);
  ASSERT_EQ(spreadOut.size(), 2 * in.size());
  // Odd positions hold the right channel. The left one is covered by the mix below: half of each
  // side gives the input back exactly only if both sides equal it.
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(spreadOut[2 * i + 1], in[i]) << i;
  const auto mixOut = Int16Of(Mix(Pcm16(2), BytesOf(spreadOut), {50, 50, 0, 0, 0, 0}).bytes);
  EXPECT_EQ(mixOut, in);
}

// The refusal has to come when the graph is connected, before any data flows.
TEST_F(ChannelMix, StereoToMonoRefusesMonoInput) {
  auto filter = Make<IStereoToMonoParams>(mix, CLSID_StereoToMonoFilter, {50, 50, 0, 0, 0, 0});
  auto r = RunThrough(filter.Get(), Pcm16(1), BytesOf(std::vector<int16_t>{1, 2}));
  EXPECT_TRUE(FAILED(r.connected));
}

// Levels are held to 0 .. 100, and a reversal is stored as 1 or 0, with 7 becoming 1 but -1
// becoming 0. The two reserved numbers come back as they were given.
TEST_F(ChannelMix, ParametersAreLimitedAndTheChannelCountsOnlyStored) {
  ComPtr<IMonoToStereoParams> params;
  auto filter = Make<IMonoToStereoParams>(spread, CLSID_MonoToStereoFilter, {150, -3, 7, -1, 11, 12}, &params);
  ChannelLevelsBlock block{};
  params->GetParams(&block);
  EXPECT_EQ(block.leftLevel, 100.0f);
  EXPECT_EQ(block.rightLevel, 0.0f);
  EXPECT_EQ(block.reverseLeft, 1);
  EXPECT_EQ(block.reverseRight, 0);
  EXPECT_EQ(block.reserved1, 11);
  EXPECT_EQ(block.reserved2, 12);
  // The stored count is limited to 1 .. 2, so 5 becomes 2, and both 0 and -4 become 1.
  for (auto [set, stored] : {std::pair{5, 2}, {0, 1}, {-4, 1}, {2, 2}}) {
    params->SetOutputChannels(set);
    int channels = 0;
    params->GetOutputChannels(&channels);
    EXPECT_EQ(channels, stored) << set;
  }
  // The host's 1 for a stereo track changes nothing: the output is always two channels.
  params->SetOutputChannels(1);
  auto r = RunThrough(filter.Get(), Pcm16(1), BytesOf(std::vector<int16_t>{5}));
  EXPECT_EQ(r.format.Channels(), 2);
  // One mono frame of 16 bits becomes one stereo frame of 2 x 2 bytes.
  EXPECT_EQ(r.bytes.size(), 4u);
  params->SetLeftLevel(33.3f);
  float level = 0;
  params->GetLeftLevel(&level);
  EXPECT_EQ(level, 33.3f);
  params->SetReversePhaseRight(9);
  int on = 0;
  params->GetReversePhaseRight(&on);
  EXPECT_EQ(on, 1);
  // A record of 44 bytes with the left level 150 loads as 100.
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  persist->GetSizeMax(&size);
  EXPECT_EQ(size.QuadPart, 44u);
  // The layout is a 4-byte length, the 16-byte interface id at offset 4, and 24 bytes of values
  // from offset 20, which makes 4 + 16 + 24 = 44. The bytes not filled in below stay zero.
  std::vector<BYTE> record(44, 0);
  record[0] = 44;
  std::memcpy(record.data() + 4, &IID_IMonoToStereoParams, 16);
  const float high = 150.0f, half = 50.0f;
  std::memcpy(record.data() + 20, &high, 4);
  std::memcpy(record.data() + 24, &half, 4);
  ComPtr<IStream> stream;
  // TRUE lets the stream free its memory when it is released.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  stream->Write(record.data(), 44, nullptr);
  LARGE_INTEGER zero{};
  // Writing leaves the position at the end, so the stream is rewound before Load reads it.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(persist->Load(stream.Get()), S_OK);
  params->GetParams(&block);
  EXPECT_EQ(block.leftLevel, 100.0f);
  EXPECT_EQ(block.rightLevel, 50.0f);
  // The other effect's record is refused.
  std::memcpy(record.data() + 4, &IID_IStereoToMonoParams, 16);
  // The rewind makes the write replace the first record in place; only the interface id differs,
  // so the refusal can have no other cause.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  stream->Write(record.data(), 44, nullptr);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(persist->Load(stream.Get()), E_FAIL);
}

TEST_F(ChannelMix, AgreesWithSoxRemix) {
  if (!effect_runs::HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::string mono = vs::testing::TestPath("mono.wav");
  const std::string stereo = vs::testing::TestPath("stereo.wav");
  const std::string out = vs::testing::TestPath("remix.wav");
  ASSERT_TRUE(effect_runs::Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", mono, "synth", "0.5", "sine", "440", "vol", "0.9"}));
  ASSERT_TRUE(effect_runs::Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", stereo, "synth", "0.5", "sine", "440", "sine", "1000", "vol", "0.9"}));
  // ASSERT_EQ needs a function without a return value and leaves only this lambda. Equal sizes are
  // required first because the loop indexes both vectors by the length of got. One step of
  // difference is allowed, since the filter cuts fractions off where another program may round
  // them.
  const auto compare = [](const std::vector<int16_t>& got, const std::vector<int16_t>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
    EXPECT_LE(worst, 1);
  };
  // Both output channels are taken from input channel 1, which matches levels of 100 and 100.
  ASSERT_TRUE(effect_runs::Sox({mono, out, "remix", "1", "1"}));
  compare(Int16Of(Spread(Pcm16(1), effect_runs::ReadWav(mono).data, {100, 100, 0, 0, 0, 0}).bytes), Int16Of(effect_runs::ReadWav(out).data));
  // One output channel adds half of each input channel, the same as levels of 50 and 50. It
  // overwrites the first result, which has already been compared.
  ASSERT_TRUE(effect_runs::Sox({stereo, out, "remix", "1v0.5,2v0.5"}));
  compare(Int16Of(Mix(Pcm16(2), effect_runs::ReadWav(stereo).data, {50, 50, 0, 0, 0, 0}).bytes), Int16Of(effect_runs::ReadWav(out).data));
}

}  // namespace
