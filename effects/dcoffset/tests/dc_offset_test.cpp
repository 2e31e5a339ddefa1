// VsFxDcOffset from the program folder in real graphs: the two runs of automatic mode on one filter
// object, the manual offset in each unit, the parameters and record, and sox's dcshift and stats
// as outside references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "com/memory_stream.h"
#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/dc_offset_params.h"
#include "effects/interfaces/effect_presets.h"

namespace {

using namespace effect_harness;
using effect_runs::RunThrough;
using vs::com::ComPtr;

// Fixture shared by the tests, each of which makes its own filters. One Run call is one run of a
// graph, and the filter object keeps its measurement between calls, so results depend on how often
// Run was called on the same filter.
class DcOffset : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()) << plugin.Path(); }

  ComPtr<IBaseFilter> MakeFilter() {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(plugin.Create(CLSID_DcOffsetFilter, &filter), S_OK);
    return filter;
  }
  static ComPtr<IDcOffsetParams> ParamsOf(const ComPtr<IBaseFilter>& filter) {
    ComPtr<IDcOffsetParams> params;
    EXPECT_EQ(filter.As(&params), S_OK);
    return params;
  }
  // The checks are non-fatal, so a failed run still returns its bytes and the caller's comparison
  // is reported too.
  static std::vector<BYTE> Run(IBaseFilter* filter, const WaveFormat& format, const std::vector<BYTE>& input, LONG chunk = 4096) {
    auto r = RunThrough(filter, format, input, chunk);
    EXPECT_EQ(r.connected, S_OK);
    EXPECT_EQ(r.code, EC_COMPLETE);
    return r.bytes;
  }

  PluginLibrary plugin{"VsFxDcOffset"};
};

// The first run measures and passes the samples through. The result is the correction to add, not
// the mean, hence the minus sign; the second run adds it: 100 + (-100) = 0.
TEST_F(DcOffset, AutomaticModeMeasuresInTheFirstRunAndRemovesInTheSecond) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  const std::vector<int16_t> constant(3000, 100);
  EXPECT_EQ(Int16Of(Run(filter.Get(), Pcm16(2), BytesOf(constant))), constant);
  int measured = 0;
  EXPECT_EQ(params->GetMeasuredOffset(&measured), -100);
  EXPECT_EQ(params->GetPass(nullptr), 1);
  EXPECT_EQ(Int16Of(Run(filter.Get(), Pcm16(2), BytesOf(constant))), std::vector<int16_t>(3000, 0));
  EXPECT_EQ(params->GetPass(nullptr), 2);
  // The third run is an analysis again.
  EXPECT_EQ(Int16Of(Run(filter.Get(), Pcm16(2), BytesOf(constant))), constant);
}

TEST_F(DcOffset, TheMeasurementIsTheMeanOfTheWholeRun) {
  // Blocks of equal size with means 10 and 20 give 15, whatever the block sizes.
  std::vector<int16_t> samples(4096, 10);
  samples.insert(samples.end(), 4096, 20);
  for (LONG chunk : {LONG{4096}, LONG{1000}, LONG{16384}}) {
    // A new filter for each size keeps every run an analysis; a reused one would remove the offset
    // in its second run.
    auto filter = MakeFilter();
    Run(filter.Get(), Pcm16(1), BytesOf(samples), chunk);
    EXPECT_EQ(ParamsOf(filter)->GetMeasuredOffset(nullptr), -15) << chunk;
  }
  // Float data: hundredths of a percent, truncated toward zero; the second run removes it.
  auto filter = MakeFilter();
  const std::vector<float> f(2000, 0.123456f);
  Run(filter.Get(), Float32(2), BytesOf(f));
  // 0.123456 is 12.3456 % of full scale, or 1234.56 hundredths; truncation leaves 1234, and the
  // sign is turned. Adding -0.1234 in the second run leaves the 0.000056 checked below.
  EXPECT_EQ(ParamsOf(filter)->GetMeasuredOffset(nullptr), -1234);
  for (float v : FloatOf(Run(filter.Get(), Float32(2), BytesOf(f)))) ASSERT_NEAR(v, 0.000056f, 1e-6f);
}

// Five runs on one filter: analysis, removal, analysis, then a second analysis because of the new
// id 42, and removal.
TEST_F(DcOffset, ANewRunIdStartsAgainFromAnAnalysis) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  const std::vector<int16_t> constant(100, -7);
  Run(filter.Get(), Pcm16(1), BytesOf(constant));
  ASSERT_EQ(params->SetRunId(-1), S_OK);  // the id the stop left: nothing changes
  EXPECT_EQ(Int16Of(Run(filter.Get(), Pcm16(1), BytesOf(constant))), std::vector<int16_t>(100, 0));
  Run(filter.Get(), Pcm16(1), BytesOf(constant));  // analysis
  ASSERT_EQ(params->SetRunId(42), S_OK);
  EXPECT_EQ(params->GetRunId(nullptr), 42);
  EXPECT_EQ(Int16Of(Run(filter.Get(), Pcm16(1), BytesOf(constant))), constant) << "an analysis again";
  EXPECT_EQ(params->GetRunId(nullptr), -1) << "the stop clears the id";
  // The run under id 42 counted as the first of a pair, and the cleared id does not start it over,
  // so the correction is added here: -7 + 7 = 0.
  EXPECT_EQ(Int16Of(Run(filter.Get(), Pcm16(1), BytesOf(constant))), std::vector<int16_t>(100, 0));
}

TEST_F(DcOffset, ManualModeAddsTheOffsetInTheUnitOfTheBitDepth) {
  // An offset counts steps of the given depth at 8 and 16 bits, and hundredths of a percent of
  // full scale at 24 and 32. One 8-bit step is 256 16-bit steps, so 0 becomes 256; -2500 at 32
  // bits is -25 % of 32768, or -8192. Sums stop at the 16-bit limits: 32600 + 256 gives 32767. At
  // 24 bits 10000 adds 32767, not 32768, so -32768 becomes -1.
  struct Case {
    short bits;
    int offset;
    std::vector<int16_t> in, out;
  } cases[] = {
      {8, 1, {0, -300, 32600, -32768}, {256, -44, 32767, -32512}},
      {8, -128, {0, -32768}, {-32768, -32768}},
      {16, -5, {0, 5, -32766, 32767}, {-5, 0, -32768, 32762}},
      {24, 10000, {0, -32768, 100}, {32767, -1, 32767}},
      {32, -2500, {0, 10000}, {-8192, 1808}},
  };
  // An odd number of samples, as in the 24-bit row, runs as mono because stereo frames need pairs.
  for (const auto& c : cases) {
    auto filter = MakeFilter();
    auto params = ParamsOf(filter);
    params->SetBitsPerSample(c.bits);
    DcOffsetParamBlock block{1, c.offset};
    ASSERT_EQ(params->SetParams(&block), S_OK);
    // Manual mode works in any run, the first included.
    EXPECT_EQ(Int16Of(Run(filter.Get(), Pcm16(static_cast<WORD>(c.in.size() % 2 ? 1 : 2)), BytesOf(c.in))), c.out) << c.bits << " " << c.offset;
  }
  // For float data full scale is 1.0, which 32767 reaches at 16 bits. 20000 hundredths would be
  // 200 % and is held to 1.0, but the sum may pass full scale: 0.9 + 1.0 = 1.9.
  struct FloatCase {
    short bits;
    int offset;
    float add;
  } floats[] = {{16, 32767, 1.0f}, {8, -127, -1.0f}, {32, 5000, 0.5f}, {32, 20000, 1.0f}};
  for (const auto& c : floats) {
    auto filter = MakeFilter();
    auto params = ParamsOf(filter);
    params->SetBitsPerSample(c.bits);
    params->SetMode(1);
    params->SetOffset(c.offset);
    const auto out = FloatOf(Run(filter.Get(), Float32(1), BytesOf(std::vector<float>{0.0f, 0.9f})));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0], c.add, 1e-5f) << c.bits << " " << c.offset;
    EXPECT_NEAR(out[1], 0.9f + c.add, 1e-5f) << "not limited";
  }
}

TEST_F(DcOffset, SettersLimitAndFlagOnlyRealChanges) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  int mode = -1;
  for (auto [set, stored] : {std::pair{5, 1}, {-2, 0}, {1, 1}}) {
    params->SetMode(set);
    params->GetMode(&mode);
    EXPECT_EQ(mode, stored);
  }
  DcOffsetParamBlock block{-9, 123456};
  params->SetParams(&block);
  params->GetParams(&block);
  EXPECT_EQ(block.mode, 0);
  EXPECT_EQ(block.offset, 123456) << "the block keeps any offset";
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  // TRUE clears the dirty flag, so the checks below see only what later setters change.
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  // The page stores the shown offset at every refresh: an equal value leaves the filter clean.
  params->SetOffset(123456);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  params->SetOffset(7);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  ULARGE_INTEGER size{};
  persist->GetSizeMax(&size);
  EXPECT_EQ(size.QuadPart, 28u);
  // The saved record loads into another filter; one of another size does not.
  ComPtr<IBaseFilter> other = MakeFilter();
  ComPtr<IPersistStream> otherPersist;
  ASSERT_EQ(other.As(&otherPersist), S_OK);
  LARGE_INTEGER zero{};
  // Save left the position at the end of the record, and Load reads from the current position.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(otherPersist->Load(stream.Get()), S_OK);
  ParamsOf(other)->GetParams(&block);
  EXPECT_EQ(block.offset, 123456);
  ComPtr<IStream> shortRecord;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, shortRecord.ReleaseAndGetAddressOf()), S_OK);
  // Four bytes short of the 28 that GetSizeMax reports. The refused load must leave the offset
  // loaded before in place.
  const BYTE bytes[24] = {24};
  shortRecord->Write(bytes, sizeof bytes, nullptr);
  shortRecord->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(otherPersist->Load(shortRecord.Get()), E_FAIL);
  ParamsOf(other)->GetParams(&block);
  EXPECT_EQ(block.offset, 123456);
  short bits = 0;
  params->GetBitsPerSample(&bits);
  EXPECT_EQ(bits, 16);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  WCHAR name[32];
  ASSERT_EQ(presets->GetPresetName(0, name, 32), S_OK);
  EXPECT_EQ(std::u16string(name), u"Default");
  ASSERT_EQ(presets->ApplyPreset(0), S_OK);
  params->GetParams(&block);
  EXPECT_EQ(block.mode, 0);
  EXPECT_EQ(block.offset, 0);
}

TEST_F(DcOffset, AgreesWithSoxDcshiftAndStats) {
  if (!effect_runs::HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::string in = vs::testing::TestPath("dc_in.wav");
  // Half a second with a different sine in each channel, raised by 0.1 of full scale, about 3277
  // steps.
  ASSERT_TRUE(effect_runs::Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "0.5", "sine", "440", "sine", "1000", "vol", "0.5",
                                "dcshift", "0.1"}));
  const auto source = effect_runs::ReadWav(in);
  ASSERT_EQ(source.data.size(), 4u * 22050);
  // Manual: +1000 steps against dcshift by 1000/32768.
  {
    const std::string out = vs::testing::TestPath("dc_out.wav");
    ASSERT_TRUE(effect_runs::Sox({in, out, "dcshift", std::to_string(1000.0 / 32768.0)}));
    const auto expected = Int16Of(effect_runs::ReadWav(out).data);
    auto filter = MakeFilter();
    ParamsOf(filter)->SetMode(1);
    ParamsOf(filter)->SetOffset(1000);
    const auto got = Int16Of(Run(filter.Get(), Pcm16(2), source.data));
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
    EXPECT_LE(worst, 1);
  }
  // Automatic: the measurement against the DC offset stats reports, and the result's DC near 0.
  const auto statsDc = [](const std::string& path) {
    const std::string report = vs::testing::TestPath("dc_stats.txt");
    // stats writes its report to standard error, hence the 2>; -D turns dithering off and -n
    // discards the audio.
    std::string command = effect_runs::kSox + " -D " + path + " -n stats 2> " + report;
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string text = vs::testing::ReadFile(report);
    const size_t at = text.find("DC offset");
    EXPECT_NE(at, std::string::npos);
    // Skips the nine characters of the label; strtod then passes the spaces and reads the first
    // figure, the overall one.
    return std::strtod(text.c_str() + at + 9, nullptr);
  };
  const double dc = statsDc(in);
  auto filter = MakeFilter();
  Run(filter.Get(), Pcm16(2), source.data);
  // stats gives the mean as a fraction of full scale; times 32768 it is in 16-bit steps, and the
  // filter reports it negated.
  EXPECT_NEAR(ParamsOf(filter)->GetMeasuredOffset(nullptr), -dc * 32768.0, 1.0);
  const auto removed = Run(filter.Get(), Pcm16(2), source.data);
  const std::string out = vs::testing::TestPath("dc_removed.wav");
  ASSERT_TRUE(effect_runs::WriteWav(out, Pcm16(2), removed));
  EXPECT_NEAR(statsDc(out), 0.0, 1.0 / 32768.0);
}

}  // namespace
