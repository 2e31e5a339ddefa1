// VsFxLoFi: the channel's sequences against the rules for each type and amount, the bit reduction,
// the 16-bit path in real graphs, the direct-processing path on plain float, and ffmpeg's acrusher
// beside it for the bit reduction.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/effect_direct_process.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/lofi_params.h"
#include "effects/lofi/lofi_core.h"
#include "effects/tests/plugin_checks.h"

namespace {

using namespace effect_harness;
using effect_runs::RunThrough;
using vs::com::ComPtr;

// Sets a channel up through the same numbered float parameters for each test. Frequency reduction
// is on unless the caller turns it off.
LoFiChannel Channel(int type, int amount, int reduceBits, int reduceFrequency = 1) {
  LoFiChannel c;
  c.Set(kLoFiAmount, static_cast<float>(amount));
  c.Set(kLoFiType, static_cast<float>(type));
  c.Set(kLoFiReduceFrequency, static_cast<float>(reduceFrequency));
  c.Set(kLoFiReduceBits, static_cast<float>(reduceBits));
  return c;
}

// Starts at 0.1 and passes full scale after the tenth sample, so a long ramp also shows whether a
// path limits its input.
std::vector<float> Ramp(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = 0.1f * static_cast<float>(i + 1);
  return v;
}

// Takes the channel by value: each run works on its own copy, and no state leaks back to the
// caller.
std::vector<float> Through(LoFiChannel c, const std::vector<float>& in) {
  std::vector<float> out;
  for (float x : in) out.push_back(c.ProcessSample(x));
  return out;
}

TEST(LoFiChannelTest, AveragingHoldsTheMeanOfEachGroupFromItsLastSample) {
  const auto out = Through(Channel(0, 4, 0), Ramp(9));
  // The first sample passes alone and is held until a group is full. Index 4 then gives (0.2 + 0.3
  // + 0.4 + 0.5) / 4 = 0.35, and index 8 gives (0.6 + 0.7 + 0.8 + 0.9) / 4 = 0.75.
  const std::vector<float> expected = {0.1f, 0.1f, 0.1f, 0.1f, 0.35f, 0.35f, 0.35f, 0.35f, 0.75f};
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
}

TEST(LoFiChannelTest, AmountOneOrNoFrequencyReductionPassesEverySample) {
  const auto in = Ramp(50);
  // Bit reduction is on here and the ramp climbs to 5.0, so exact equality also demands that
  // amount 1 skips the 16-bit limiting.
  for (int type : {0, 1, 2}) EXPECT_EQ(Through(Channel(type, 1, 1), in), in) << type;
  // Without frequency reduction only the bits go: amount 9 keeps multiples of 2^8 / 32768.
  const auto bits = Through(Channel(0, 9, 1, 0), {1000.0f / 32768, -1.0f, 1.0f, 0.0f});
  // 1000 becomes 3 * 256 = 768 and 32767 becomes 127 * 256 = 32512, while -32768 is already a
  // multiple of 256.
  EXPECT_EQ(bits, (std::vector<float>{768.0f / 32768, -1.0f, 32512.0f / 32768, 0.0f})) << "1.0 is limited to 32767 before the shift";
}

TEST(LoFiChannelTest, RandomValuesLieWithinTheGroupAndRepeatForTheSameGroup) {
  const auto in = Ramp(41);
  const auto a = Through(Channel(1, 4, 0), in);
  EXPECT_EQ(Through(Channel(1, 4, 0), in), a) << "seeded by the group";
  // Sample 0 passes alone, so the 41 samples are one plus ten groups of 4. The ramp rises, which
  // makes a group's first and last samples, in[g + 1] and in[g + 4], its bounds; the tolerance
  // covers float rounding.
  for (size_t g = 0; g + 4 < in.size(); g += 4) {
    const float y = a[g + 4];
    EXPECT_GE(y, in[g + 1] - 1e-6f);
    EXPECT_LE(y, in[g + 4] + 1e-6f);
  }
  EXPECT_EQ(LoFiChannel::Random(12345), LoFiChannel::Random(12345));
  EXPECT_LE(LoFiChannel::Random(99), 32767);
}

TEST(LoFiChannelTest, SmearingDelaysByABlockOfTwentyAndStretchesItsAverages) {
  // 61 samples are the one passed at the start plus three blocks of 20.
  const auto in = Ramp(61);
  // Amount 2: 19 neighbour averages, the first twice. The first block after a start is zeros.
  const auto two = Through(Channel(2, 2, 0), in);
  // As in the other types, the very first sample passes unchanged before any block has been
  // collected.
  EXPECT_FLOAT_EQ(two[0], in[0]);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(two[i], 0.0f) << i;
  // The block of input samples 1..20 comes out at 21..40.
  EXPECT_NEAR(two[21], (in[1] + in[2]) / 2, 1e-6f);
  // Doubling the first average fills the block: 1 + 19 = 20 outputs. From here on, output 21 + i
  // is the mean of inputs i and i + 1, up to inputs 19 and 20 at output 40.
  EXPECT_NEAR(two[22], (in[1] + in[2]) / 2, 1e-6f);
  for (int i = 2; i <= 19; ++i) EXPECT_NEAR(two[21 + i], (in[i] + in[i + 1]) / 2, 1e-6f) << i;
  // Amount 16: 5 values, each held 4 samples.
  const auto sixteen = Through(Channel(2, 16, 0), in);
  // Five values of 4 samples cover the same 20 outputs, 21 to 40. Each group is compared with its
  // own first sample.
  for (int v = 0; v < 5; ++v) {
    for (int i = 1; i < 4; ++i) EXPECT_EQ(sixteen[21 + 4 * v + i], sixteen[21 + 4 * v]) << v;
  }
  // Rules out a block that is merely constant, which the loop above would accept.
  EXPECT_NE(sixteen[21], sixteen[25]);
}

class LoFi : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test calls into a library
  // that did not load.
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()) << plugin.Path(); }
  // The block's values are type, frequency reduction, bit reduction and amount, in that order. The
  // checks are EXPECT because ASSERT can't be used in a function that returns a value.
  ComPtr<IBaseFilter> Make(LoFiParamBlock block) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(plugin.Create(CLSID_LoFiFilter, &filter), S_OK);
    ComPtr<ILoFiParams> params;
    EXPECT_EQ(filter.As(&params), S_OK);
    EXPECT_EQ(params->SetParams(&block), S_OK);
    return filter;
  }
  PluginLibrary plugin{"VsFxLoFi"};
};

TEST_F(LoFi, SixteenBitSamplesRoundTripAndLoseTheirLowBits) {
  // Amount 1 is the identity, -32768 included.
  const std::vector<int16_t> in = {-32768, 32767, 1000, -1, 0, 12345};
  auto identity = Make({0, 1, 1, 1});
  EXPECT_EQ(Int16Of(RunThrough(identity.Get(), Pcm16(2), BytesOf(in)).bytes), in);
  // Bit reduction at amount 9, frequency reduction off: 8 low bits removed.
  auto bits = Make({0, 0, 1, 9});
  // The bits are removed by flooring, not by rounding toward zero: -1 becomes -256, and 12345
  // becomes 48 * 256 = 12288.
  EXPECT_EQ(Int16Of(RunThrough(bits.Get(), Pcm16(2), BytesOf(in)).bytes), (std::vector<int16_t>{-32768, 32512, 768, -256, 0, 12288}));
  // Averaging per channel in a long run: every run starts afresh with one passed sample.
  std::vector<int16_t> ramp(44100 * 2);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i % 1000);
  auto average = Make({0, 1, 0, 4});
  // The same filter object runs twice, so a group or held value left over from the first run would
  // show in the second.
  for (int run = 0; run < 2; ++run) {
    const auto out = Int16Of(RunThrough(average.Get(), Pcm16(2), BytesOf(ramp)).bytes);
    ASSERT_EQ(out.size(), ramp.size());
    EXPECT_EQ(out[0], ramp[0]);
    EXPECT_EQ(out[2], ramp[0]) << "held";
    // Samples are interleaved, so the left channel reads 0, 2, 4, 6, 8 at even indices. Its fifth
    // frame is out[8], the mean of 2, 4, 6 and 8, which is 5.
    EXPECT_EQ(out[8], static_cast<int16_t>((2 + 4 + 6 + 8) / 4.0)) << "the left channel's first group";
  }
}

TEST_F(LoFi, PresetsRecordAndLimits) {
  // Each field is out of range, yet Make expects S_OK: values are pulled to the nearest limit
  // instead of being refused.
  auto filter = Make({9, 5, -3, 40});
  ComPtr<ILoFiParams> params;
  ASSERT_EQ(filter.As(&params), S_OK);
  LoFiParamBlock block{};
  params->GetParams(&block);
  EXPECT_EQ(block.type, 2);
  EXPECT_EQ(block.reduceFrequency, 1);
  EXPECT_EQ(block.reduceBits, 0);
  EXPECT_EQ(block.amount, 16);
  // The single setter has to limit as well, here from below: 0 becomes 1.
  params->SetAmount(0);
  int amount = 0;
  params->GetAmount(&amount);
  EXPECT_EQ(amount, 1);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  const char16_t* names[] = {u"Default", u"Weak", u"Medium", u"Strong"};
  const LoFiParamBlock blocks[] = {{0, 1, 0, 2}, {2, 1, 0, 2}, {0, 1, 0, 8}, {1, 1, 1, 15}};
  for (int i = 0; i < 4; ++i) {
    WCHAR name[32];
    ASSERT_EQ(presets->GetPresetName(i, name, 32), S_OK);
    EXPECT_EQ(std::u16string(name), names[i]);
    presets->ApplyPreset(i);
    params->GetParams(&block);
    // Compares the whole block at once, so a preset that leaves one field from the preceding
    // preset fails.
    EXPECT_EQ(std::memcmp(&block, &blocks[i], sizeof block), 0) << i;
  }
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  persist->GetSizeMax(&size);
  EXPECT_EQ(size.QuadPart, 36u);
}

TEST_F(LoFi, ProcessesPlainFloatDirectly) {
  ComPtr<IEffectDirectProcess> direct;
  ASSERT_EQ(plugin.Create(CLSID_LoFiFilter, &direct), S_OK);
  ComPtr<ILoFiParams> params;
  ASSERT_EQ(direct.As(&params), S_OK);
  const LoFiParamBlock block{0, 1, 0, 4};
  params->SetParams(&block);
  ASSERT_EQ(direct->Begin(1, 44100), S_OK);
  WAVEFORMATEX wf{};
  ASSERT_EQ(params->GetMediaFormat(&wf), S_OK);
  // Tag 3 is plain IEEE float: one channel of 4 bytes gives a block of 4, and cbSize 0 means that
  // no extension follows the header.
  EXPECT_EQ(wf.wFormatTag, 3);
  EXPECT_EQ(wf.nBlockAlign, 4);
  EXPECT_EQ(wf.cbSize, 0);
  auto buffer = Ramp(5);
  // Processing is in place. The fifth sample completes the first group of four, so it holds the
  // same 0.35 as in the channel test.
  ASSERT_EQ(direct->Process(buffer.data(), 5, 0, 0), S_OK);
  EXPECT_NEAR(buffer[4], 0.35f, 1e-6f);
  EXPECT_EQ(direct->End(), S_OK);
}

TEST_F(LoFi, BitReductionBesideFfmpegAcrusher) {
  const std::string ffmpeg = "/usr/bin/ffmpeg";
  // Sox makes the input tone and ffmpeg the reference, so the comparison needs both; without
  // either it is skipped, not failed.
  if (!effect_runs::HaveSox() || !std::ifstream(ffmpeg)) GTEST_SKIP() << "sox or ffmpeg is not installed";
  const std::string in = vs::testing::TestPath("lofi_in.wav"), out = vs::testing::TestPath("lofi_out.wav");
  ASSERT_TRUE(effect_runs::Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", in, "synth", "0.2", "sine", "440", "vol", "0.8"}));
  // 8 bits kept of 16 (amount 9), no sample reduction, on both sides.
  ASSERT_EQ(vs::testing::RunChild({ffmpeg, "-v", "error", "-y", "-i", in, "-af", "acrusher=bits=8:mode=lin:aa=0:samples=1:mix=1:level_in=1:level_out=1:dc=1",
                                   "-c:a", "pcm_s16le", out}),
            0);
  const auto source = effect_runs::ReadWav(in);
  const auto theirs = Int16Of(effect_runs::ReadWav(out).data);
  auto filter = Make({0, 0, 1, 9});
  const auto ours = Int16Of(RunThrough(filter.Get(), Pcm16(1), source.data).bytes);
  ASSERT_EQ(ours.size(), theirs.size());
  // Both keep 256 levels: ours floors to a multiple of 256, theirs rounds to its own grid, so
  // the two differ by less than one of those steps.
  int worst = 0;
  // The int16_t operands are promoted to int, so even 32767 - (-32768) does not overflow.
  for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
  EXPECT_LE(worst, 256);
  for (int16_t v : ours) ASSERT_EQ(v % 256, 0);
}

// The exact samples of every type, with and without each reduction, 16-bit and float: any change to
// the arithmetic or its order shows here.
TEST_F(LoFi, GivesTheRecordedSamples) {
  // The cases span all three types, both sample formats, and one, two and six channels. The
  // digests are tied to the exact input that Signal gives for each format.
  const struct {
    WaveFormat format;
    LoFiParamBlock block;
    uint64_t digest;
  } cases[] = {
      {Pcm16(2), {0, 1, 1, 8}, 0x50a713c92efbeee5ull},
      {Float32(2), {0, 1, 1, 8}, 0xb9d4443c2114d6e5ull},
      {Pcm16(2), {1, 1, 1, 5}, 0xcb6ac2a52a8c64e5ull},
      {Float32(1), {1, 1, 0, 16}, 0x184a98df26c5e525ull},
      {Pcm16(6), {2, 1, 1, 3}, 0x7ae636ff126bb27bull},
      {Float32(2), {2, 1, 0, 12}, 0xcac4211228cb7748ull},
      {Pcm16(1), {0, 0, 1, 10}, 0x2c39071106ab1847ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.block.type) + " at " + std::to_string(c.block.amount) + ", " +
                 plugin_checks::Describe(c.format));
    auto filter = Make(c.block);
    const auto input = plugin_checks::Signal(c.format, 30000, 0.8);
    const auto run = plugin_checks::RunGraph(filter.Get(), c.format, input, 1000);
    ASSERT_EQ(run.bytes.size(), input.size());
    // Keeps a filter that only copies its input from passing. The sizes are compared first, since
    // a length change would make the digest useless as a clue.
    EXPECT_NE(run.bytes, input);
    // On a mismatch the actual fingerprint is printed in hex, ready to compare with the table.
    EXPECT_EQ(plugin_checks::Fingerprint(run.bytes), c.digest) << std::hex << plugin_checks::Fingerprint(run.bytes);
  }
}

}  // namespace
