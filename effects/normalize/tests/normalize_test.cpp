// VsFxNormalize from the program folder in real graphs: analysis then processing on one filter
// object, each processing run at its own analysis's peak, the parameters and record, and sox's
// "gain -n" as an outside reference.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/normalize_params.h"

namespace {

using namespace effect_harness;
using effect_runs::RunThrough;
using vs::com::ComPtr;

class Normalize : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()) << plugin.Path(); }

  ComPtr<IBaseFilter> MakeFilter(double level = 100.0) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(plugin.Create(CLSID_NormalizeFilter, &filter), S_OK);
    ComPtr<INormalizeParams> params;
    EXPECT_EQ(filter.As(&params), S_OK);
    params->SetLevel(level);
    return filter;
  }
  static std::vector<BYTE> Run(IBaseFilter* filter, const WaveFormat& format, const std::vector<BYTE>& input) {
    auto r = RunThrough(filter, format, input);
    EXPECT_EQ(r.connected, S_OK);
    EXPECT_EQ(r.code, EC_COMPLETE);
    return r.bytes;
  }
  // Analysis, then processing, on one filter.
  std::vector<BYTE> TwoRuns(const WaveFormat& format, const std::vector<BYTE>& input, double level) {
    auto filter = MakeFilter(level);
    EXPECT_EQ(Run(filter.Get(), format, input), input) << "the analysis leaves the data";
    return Run(filter.Get(), format, input);
  }

  PluginLibrary plugin{"VsFxNormalize"};
};

TEST_F(Normalize, ScalesTheSecondRunToTheLevelOfTheFirstRunsPeak) {
  const std::vector<int16_t> in = {16383, -16383, 1000, 0, -1, 8191};
  EXPECT_EQ(Int16Of(TwoRuns(Pcm16(2), BytesOf(in), 100.0)), (std::vector<int16_t>{32766, -32766, 2000, 0, -2, 16382}));
  const std::vector<int16_t> full = {-32768, 100, 32767, -5};
  EXPECT_EQ(Int16Of(TwoRuns(Pcm16(1), BytesOf(full), 50.0)), (std::vector<int16_t>{-16383, 49, 16383, -2}));
  const std::vector<float> f = {0.25f, -0.25f, 0.1f, -0.125f};
  const auto out = FloatOf(TwoRuns(Float32(2), BytesOf(f), 50.0));
  EXPECT_EQ(out, (std::vector<float>{0.5f, -0.5f, 0.2f, -0.25f}));
  // A float peak counts by its magnitude: the largest sample here is negative.
  const std::vector<float> below = {0.1f, -0.5f, 0.25f};
  EXPECT_EQ(FloatOf(TwoRuns(Float32(1), BytesOf(below), 100.0)), (std::vector<float>{0.2f, -1.0f, 0.5f}));
  // A silent selection stays as it is.
  const std::vector<int16_t> silence(64, 0);
  EXPECT_EQ(Int16Of(TwoRuns(Pcm16(2), BytesOf(silence), 100.0)), silence);
}

TEST_F(Normalize, ASingleRunOnANewFilterChangesNothing) {
  const std::vector<int16_t> in = {100, -200, 300, 400};
  auto filter = MakeFilter();
  EXPECT_EQ(Int16Of(Run(filter.Get(), Pcm16(2), BytesOf(in))), in);
  ComPtr<INormalizeParams> params;
  filter.As(&params);
  EXPECT_EQ(params->GetPass(nullptr), 1);
}

TEST_F(Normalize, EveryProcessingRunUsesItsOwnAnalysis) {
  // A preview (analysis, playback) and then an apply (analysis, processing) on one filter object:
  // the apply is normalized to its own peak, louder or quieter than the preview's.
  auto filter = MakeFilter(100.0);
  const std::vector<float> preview = {0.5f, -0.25f};
  Run(filter.Get(), Float32(1), BytesOf(preview));
  EXPECT_EQ(FloatOf(Run(filter.Get(), Float32(1), BytesOf(preview))), (std::vector<float>{1.0f, -0.5f}));
  for (float peak : {0.8f, 0.4f}) {
    const std::vector<float> apply = {peak, -peak / 2};
    Run(filter.Get(), Float32(1), BytesOf(apply));
    const auto out = FloatOf(Run(filter.Get(), Float32(1), BytesOf(apply)));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], 1.0f) << peak;
    EXPECT_FLOAT_EQ(out[1], -0.5f) << peak;
  }
  // A new run id starts again from an analysis.
  ComPtr<INormalizeParams> params;
  filter.As(&params);
  Run(filter.Get(), Float32(1), BytesOf(preview));
  params->SetRunId(7);
  EXPECT_EQ(FloatOf(Run(filter.Get(), Float32(1), BytesOf(preview))), preview);
  EXPECT_EQ(params->GetRunId(nullptr), -1);
}

TEST_F(Normalize, LimitsTheLevel) {
  auto filter = MakeFilter();
  ComPtr<INormalizeParams> params;
  ASSERT_EQ(filter.As(&params), S_OK);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  struct Case {
    double set, stored;
  } cases[] = {{150.0, 100.0}, {-3.0, 0.0}, {33.3, 33.3}, {std::numeric_limits<double>::quiet_NaN(), 0.0}};
  for (const auto& c : cases) {
    NormalizeParamBlock block{c.set};
    ASSERT_EQ(params->SetParams(&block), S_OK);
    double level = -1;
    params->GetLevel(&level);
    EXPECT_EQ(level, c.stored) << c.set;
    params->SetLevel(c.set);
    params->GetLevel(&level);
    EXPECT_EQ(level, c.stored) << c.set;
  }
  ULARGE_INTEGER size{};
  persist->GetSizeMax(&size);
  EXPECT_EQ(size.QuadPart, 28u);
}

TEST_F(Normalize, AgreesWithSoxGainN) {
  if (!effect_runs::HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::string in = vs::testing::TestPath("norm_in.wav");
  const std::string out = vs::testing::TestPath("norm_out.wav");
  ASSERT_TRUE(effect_runs::Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "0.5", "sine", "440", "sine", "1000", "vol", "0.3"}));
  // Our full scale is 32767 where sox's is 32768: its target lowered by that step.
  ASSERT_TRUE(effect_runs::Sox({in, out, "gain", "-n", std::to_string(20.0 * std::log10(32767.0 / 32768.0))}));
  const auto source = effect_runs::ReadWav(in);
  const auto expected = Int16Of(effect_runs::ReadWav(out).data);
  const auto got = Int16Of(TwoRuns(Pcm16(2), source.data, 100.0));
  ASSERT_EQ(got.size(), expected.size());
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
  EXPECT_LE(worst, 1);
}

}  // namespace
