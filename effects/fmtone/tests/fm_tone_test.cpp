// VsFxFmTone in real graphs: deviation 0 is the plain carrier, the instantaneous frequency
// measured between zero crossings swings over carrier +- deviation, output stays in range, and its
// record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/generator/tests/generator_runs.h"
#include "effects/interfaces/fm_tone_params.h"
#include "effects/interfaces/tone_generator_params.h"

namespace {

using namespace effect_harness;
using generator_runs::Output;
using generator_runs::RunInto;
using generator_runs::SamplesOf;
using vs::com::ComPtr;

// Each test starts from a filter with default settings, reached through params and filter.
class FmToneTest : public generator_runs::GeneratorFixture<IFmToneParams> {
 protected:
  FmToneTest() : GeneratorFixture("VsFxFmTone", CLSID_FmToneGenerator) {}
  // Renders 16-bit mono at 44100 Hz. The settings stay on the fixture's filter afterwards, and the
  // amplitude is left as it was.
  std::vector<int16_t> Make16(double carrier, double modulator, double deviation, LONGLONG frames) {
    params->SetCarrierFrequency(carrier);
    params->SetModulatorFrequency(modulator);
    params->SetDeviation(deviation);
    generator_runs::SetFormat(params.Get(), 44100, 16, 1, frames);
    const Output r = RunInto(filter.Get());
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_EQ(r.code, EC_COMPLETE);
    return SamplesOf<int16_t>(r.bytes);
  }

};

// Frequencies between successive upward zero crossings (interpolated), with the time of each.
std::vector<std::pair<double, double>> CrossingFrequencies(const std::vector<int16_t>& v, double rate) {
  std::vector<std::pair<double, double>> out;
  // Negative means no crossing yet. The first crossing only starts the clock, so n crossings give
  // n - 1 frequencies.
  double last = -1;
  for (size_t n = 1; n < v.size(); ++n) {
    // A sample of exactly 0 counts as the arrival and not again as a start. The two samples differ
    // whenever this holds, so the division below can't be by zero.
    if (v[n - 1] < 0 && v[n] >= 0) {
      // Straight-line interpolation: -100 followed by 300 crosses 100 / 400 = 0.25 of a sample
      // after n - 1.
      const double t = (n - 1 + static_cast<double>(-v[n - 1]) / (v[n] - v[n - 1])) / rate;
      if (last >= 0) out.emplace_back(t, 1.0 / (t - last));
      last = t;
    }
  }
  return out;
}

TEST_F(FmToneTest, DefaultsStartAtTheMiddleForOneSecond) {
  const Output r = RunInto(filter.Get());
  // One byte per frame: the default format is 8-bit mono at 44100 Hz.
  ASSERT_EQ(r.bytes.size(), 44100u);
  // 8-bit PCM is unsigned with its middle at 128, and the sine starts at phase 0.
  EXPECT_EQ(r.bytes[0], 128);
  EXPECT_GE(*std::min_element(r.bytes.begin(), r.bytes.end()), 1);
  EXPECT_LE(*std::max_element(r.bytes.begin(), r.bytes.end()), 255);
}

TEST_F(FmToneTest, NoDeviationIsThePlainCarrierOfTheToneGenerator) {
  // Deviation 0 makes both the index and the steady term 0, so the modulator of 5 Hz has no effect
  // on the phase.
  const auto fm = Make16(1000, 5, 0, 44100);
  PluginLibrary tonePlugin("VsFxTone");
  ComPtr<IBaseFilter> tone;
  ASSERT_EQ(tonePlugin.Create(CLSID_ToneGenerator, &tone), S_OK);
  ComPtr<IToneGeneratorParams> toneParams;
  ASSERT_EQ(tone.As(&toneParams), S_OK);
  // Just the frequency and the format are set, so equality also relies on the tone generator's
  // default waveform and amplitude.
  toneParams->SetFrequency(1000);
  generator_runs::SetFormat(toneParams.Get(), 44100, 16, 1, 44100);
  EXPECT_EQ(fm, SamplesOf<int16_t>(RunInto(tone.Get()).bytes));
}

TEST_F(FmToneTest, TheFrequencySwingsOverCarrierPlusMinusDeviation) {
  const auto v = Make16(1000, 5, 200, 44100);
  const auto f = CrossingFrequencies(v, 44100);
  // One second around 1000 Hz has about 1000 crossings. The check also keeps the loop below from
  // passing on an empty list.
  ASSERT_GT(f.size(), 900u);
  double low = 1e9, high = 0;
  // t is the end of a period lasting 1 / hz, so t - 0.5 / hz is its middle.
  for (const auto& [t, hz] : f) {
    low = std::min(low, hz);
    high = std::max(high, hz);
    // Each period against the formula fc + dev cos(2 pi fm t) at its middle.
    EXPECT_NEAR(hz, 1000 + 200 * std::cos(6.283185308 * 5 * (t - 0.5 / hz)), 12) << t;
  }
  // Each reading is an average over a whole period, so the extremes can fall a little short of 800
  // and 1200.
  EXPECT_NEAR(low, 800, 10);
  EXPECT_NEAR(high, 1200, 10);
  // Without a modulator the limit is a steady tone at carrier + deviation.
  for (const auto& [t, hz] : CrossingFrequencies(Make16(1000, 0, 200, 8820), 44100)) EXPECT_NEAR(hz, 1200, 3) << t;
}

TEST_F(FmToneTest, FullAmplitudeStaysInRangeAtEightAndSixteenBits) {
  const auto v = Make16(3000, 40, 2000, 44100);
  // Truncated toward zero: the crests come within a step or two of full scale and never beyond.
  EXPECT_GE(*std::max_element(v.begin(), v.end()), 32760);
  EXPECT_LE(*std::max_element(v.begin(), v.end()), 32767);
  EXPECT_GE(*std::min_element(v.begin(), v.end()), -32767);
  generator_runs::SetFormat(params.Get(), 44100, 8, 2, 44100);
  const auto bytes = RunInto(filter.Get()).bytes;
  // 44100 frames of two channels at one byte each.
  ASSERT_EQ(bytes.size(), 88200u);
  EXPECT_EQ(*std::min_element(bytes.begin(), bytes.end()), 1);
  EXPECT_EQ(*std::max_element(bytes.begin(), bytes.end()), 254);
}

TEST_F(FmToneTest, TheRecordKeepsTheCurrentFormatOnLoad) {
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  persist->GetSizeMax(&size);
  // An upper bound: the save below writes 80 bytes.
  EXPECT_EQ(size.QuadPart, 84u);
  // Values unlike the defaults, so that a field which isn't saved or loaded shows up.
  params->SetCarrierFrequency(880);
  params->SetModulatorFrequency(2.5);
  params->SetDeviation(15);
  params->SetChannelSelect(1);
  params->SetChannelLayout(0);
  generator_runs::SetFormat(params.Get(), 22050, 16, 2, 1000);
  params->SetAmplitude(80);
  const auto saved = SavedRecord(persist.Get());
  // A 24-byte header, then four doubles, four 32-bit fields and one 64-bit length: 32 + 16 + 8 =
  // 56.
  ASSERT_EQ(saved.size(), 24u + 56);
  generator_runs::ExpectedRecord expected;
  expected << 880.0 << 2.5 << 15.0 << int32_t{1} << int32_t{0} << int32_t{2} << int32_t{22050} << int64_t{1000} << 80.0;
  EXPECT_EQ(saved, expected.Bytes());

  ComPtr<IPersistStream> otherPersist;
  ComPtr<IFmToneParams> p = Another(&otherPersist);
  ASSERT_TRUE(p && otherPersist);
  ASSERT_EQ(LoadRecord(otherPersist.Get(), saved), S_OK);
  double carrier = 0, deviation = 0;
  int channels = 0, rate = 0;
  LONGLONG frames = 0;
  p->GetCarrierFrequency(&carrier);
  p->GetDeviation(&deviation);
  p->GetLength(&frames);
  p->GetChannels(&channels);
  p->GetSampleRate(&rate);
  EXPECT_EQ(carrier, 880);
  EXPECT_EQ(deviation, 15);
  EXPECT_EQ(frames, 1000);
  // The second filter keeps its own mono 44100 Hz although the record says 2 and 22050; the length
  // of 1000 was taken over.
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, 44100);
  std::vector<BYTE> version2 = saved;
  // The header holds the version as text, so one changed character makes it a version the filter
  // refuses.
  version2[20] = '2';
  EXPECT_EQ(LoadRecord(otherPersist.Get(), version2), E_FAIL);
  // A stored length the engine can't play is refused before any field is applied.
  p->SetCarrierFrequency(500);
  for (const int64_t length : {int64_t{-1}, INT64_MAX}) {
    std::vector<BYTE> badLength = saved;
    // The length starts behind the header and 40 bytes of fields, and is stored with its lowest
    // byte first.
    for (int i = 0; i < 8; ++i) badLength[24 + 40 + i] = static_cast<BYTE>(static_cast<uint64_t>(length) >> (8 * i));
    EXPECT_EQ(LoadRecord(otherPersist.Get(), badLength), E_FAIL) << length;
    p->GetCarrierFrequency(&carrier);
    p->GetLength(&frames);
    EXPECT_EQ(carrier, 500);
    EXPECT_EQ(frames, 1000);
  }
}

}  // namespace
