// VsFxHiss loaded from the program folder: its low-pass against sox's at the cut-offs the strength
// gives, the filter memory across strength changes, the direct path, parameters, presets and record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "dshow/results.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/effect_direct_process.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/hiss_params.h"
#include "testing/test_support.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// Walks the RIFF chunks from byte 12, just after the "RIFF" tag, the size and "WAVE", until it
// finds "data". A file without that chunk gives an empty vector.
std::vector<int16_t> ReadWav16(const std::string& path) {
  const std::string bytes = vs::testing::ReadFile(path);
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      // The size is cut to the bytes really left, so a header that claims more can't cause a read
      // past the end.
      std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
      std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
      return samples;
    }
    // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

class Hiss : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()) << plugin.Path(); }

  // Plays the samples as 16-bit stereo through a new source, filter and sink, so no filter memory
  // carries over between strengths. The strength is set before the run, so it holds from the first
  // frame.
  std::vector<int16_t> Run(const std::vector<int16_t>& input, int strength) {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = Pcm16(2);
    source->data = BytesOf(input);
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(plugin.Create(CLSID_HissReductionFilter, &filter), S_OK);
    ComPtr<IHissReductionParams> params;
    EXPECT_EQ(filter.As(&params), S_OK);
    EXPECT_EQ(params->SetStrength(strength), S_OK);
    EXPECT_EQ(graph.Chain({source.Filter(), filter.Get(), sink.Filter()}), S_OK);
    LONG code = 0;
    EXPECT_EQ(graph.RunToEnd(&code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    return Int16Of(sink->Bytes());
  }

  PluginLibrary plugin{"VsFxHiss"};
};

TEST_F(Hiss, AgreesWithSoxLowpassAtTheStrengthsCutoffs) {
  const std::string sox = "/usr/bin/sox";
  if (!std::ifstream(sox)) GTEST_SKIP() << "sox is not installed";
  const std::string in = vs::testing::TestPath("in.wav");
  // -D turns off sox's dither, whose random noise would blur the comparison.
  ASSERT_EQ(vs::testing::RunChild({sox, "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "0.5", "sine", "300",
                                   "sine", "8000", "synth", "0.5", "whitenoise", "amod", "vol", "0.4"}),
            0);
  const auto source = ReadWav16(in);
  // Half a second at 44100 Hz in two channels makes 44100 samples.
  ASSERT_EQ(source.size(), 44100u);
  // As shares of the 44100 Hz rate the cut-offs are 0.25, 0.13 and 0.005. Strengths 1 and 2 share
  // the highest one, and 99 and 100 the lowest.
  for (const auto& [strength, cutoff] : {std::pair{1, "11025"}, {2, "11025"}, {50, "5733"}, {99, "220.5"}, {100, "220.5"}}) {
    const std::string out = vs::testing::TestPath("out.wav");
    ASSERT_EQ(vs::testing::RunChild({sox, "-D", in, "-b", "16", out, "lowpass", cutoff}), 0);
    const auto expected = ReadWav16(out);
    const auto got = Run(source, strength);
    ASSERT_EQ(got.size(), expected.size()) << strength;
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
    EXPECT_LE(worst, 2) << strength;
    // Even the weakest strength has to alter the signal, so a filter that just passes it through
    // can't succeed.
    EXPECT_NE(got, source) << strength;
  }
}

TEST_F(Hiss, KeepsItsMemoryAcrossStrengthChangesOnTheDirectPath) {
  ComPtr<IEffectDirectProcess> direct;
  ASSERT_EQ(plugin.Create(CLSID_HissReductionFilter, &direct), S_OK);
  ComPtr<IHissReductionParams> params;
  ASSERT_EQ(direct.As(&params), S_OK);
  std::vector<float> early(4, 1.0f);
  // Before Begin there is no format to filter with.
  EXPECT_EQ(direct->Process(early.data(), 2, 0, 0), E_UNEXPECTED);
  params->SetStrength(100);
  ASSERT_EQ(direct->Begin(2, 44100), S_OK);
  std::vector<float> step(2 * 2000, 1000.0f);
  ASSERT_EQ(direct->Process(step.data(), 2000, 0, 0), S_OK);
  // Process overwrites the block with its output. At the lowest cut-off the first frame has hardly
  // risen, while the left sample of the last frame, number 1999, has nearly reached the step's
  // 1000.
  EXPECT_GT(step[2 * 1999], 900.0f);
  EXPECT_LT(step[0], 10.0f);
  params->SetStrength(1);
  // A change is pending from the setter until the next Process takes it, which is why the same
  // question gives S_FALSE afterwards.
  EXPECT_EQ(direct->IsChanged(), S_OK);
  // Silence after the change still rings with the step: the memory was kept.
  std::vector<float> silence(2 * 10, 0.0f);
  ASSERT_EQ(direct->Process(silence.data(), 10, 0, 0), S_OK);
  EXPECT_GT(std::fabs(silence[0]), 100.0f);
  EXPECT_EQ(direct->IsChanged(), S_FALSE);
  EXPECT_EQ(direct->Process(silence.data(), 10, 1, 0), S_FALSE);
  EXPECT_EQ(direct->End(), S_OK);
  // Rates outside 2000 .. 192000 Hz design with the clamped rate.
  for (int rate : {1000, 384000}) {
    // After End the same object can begin again with another rate and channel count.
    ASSERT_EQ(direct->Begin(1, rate), S_OK);
    std::vector<float> block(64, 1.0f);
    ASSERT_EQ(direct->Process(block.data(), 64, 0, 0), S_OK);
    for (float v : block) ASSERT_TRUE(std::isfinite(v)) << rate;
    direct->End();
  }
}

TEST_F(Hiss, ParametersPresetsAndTheTwentyFourByteRecord) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(plugin.Create(CLSID_HissReductionFilter, &filter), S_OK);
  ComPtr<IHissReductionParams> params;
  ComPtr<IPersistStream> persist;
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&params), S_OK);
  ASSERT_EQ(filter.As(&persist), S_OK);
  ASSERT_EQ(filter.As(&presets), S_OK);
  HissReductionParamBlock block{};
  params->GetParams(&block);
  EXPECT_EQ(block.strength, 1);
  for (const auto& [set, stored] : {std::pair{0, 1}, {101, 100}, {-7, 1}, {42, 42}}) {
    params->SetStrength(set);
    int s = 0;
    params->GetStrength(&s);
    EXPECT_EQ(s, stored) << set;
  }
  const HissReductionParamBlock wild = {500};
  params->SetParams(&wild);
  params->GetParams(&block);
  EXPECT_EQ(block.strength, 100);

  int count = 0;
  presets->GetPresetCount(&count);
  EXPECT_EQ(count, 4);
  const std::pair<const char16_t*, int> expected[] = {{u"Default", 1}, {u"Weak", 1}, {u"Medium", 50}, {u"Strong", 100}};
  // Going from the last preset to the first shows that each one can be applied without those
  // before it.
  for (int i = 3; i >= 0; --i) {
    WCHAR name[32];
    ASSERT_EQ(presets->GetPresetName(i, name, 32), S_OK);
    EXPECT_EQ(std::u16string(name), expected[i].first);
    ASSERT_EQ(presets->ApplyPreset(i), S_OK);
    params->GetParams(&block);
    EXPECT_EQ(block.strength, expected[i].second);
  }
  EXPECT_EQ(presets->ApplyPreset(4), E_INVALIDARG);

  params->SetStrength(50);
  const std::vector<BYTE> record = SavedRecord(persist.Get());
  // Saving clears the dirty state, and storing the value already held doesn't set it again.
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  params->SetStrength(50);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  const std::vector<BYTE> golden = {0x18, 0x00, 0x00, 0x00, 0xF0, 0x86, 0x10, 0x0C, 0x28, 0xF6, 0xDA, 0x42,
                                    0xA4, 0x99, 0xE2, 0xFD, 0x7B, 0x5D, 0x5A, 0x34, 0x32, 0x00, 0x00, 0x00};
  // Comparing byte for byte catches a changed layout even when saving and loading still agree with
  // each other.
  EXPECT_EQ(record, golden);
  // A record of another size is refused and changes nothing.
  std::vector<BYTE> foreign(28, 0);
  // The first byte agrees with the 28 bytes given, so the record is refused for being another size
  // than expected, not for contradicting itself.
  foreign[0] = 28;
  EXPECT_EQ(LoadRecord(persist.Get(), foreign), E_FAIL);
  params->GetParams(&block);
  EXPECT_EQ(block.strength, 50);
}

}  // namespace
