// VsFxFftEq loaded from the program folder as the host loads it: equalizer runs in a real graph on
// every format, analysis runs beside the analyzer alone, the analyzer's save and restore, and the
// clamps, preset, record and notifications.
#include <gtest/gtest.h>

#include "com/task_memory.h"

#include "common/dsp/frequency_analyzer.h"
#include "effects/ffteq/fft_eq_effect.h"
#include "effects/ffteq/fft_eq_processor.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/fft_eq_params.h"
#include "effects/parameq/tests/eq_test_support.h"
#include "effects/tests/plugin_checks.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// Values reads all nine settings in one call and checks that the read succeeded, so tests can
// compare fields directly.
class FftEq : public plugin_checks::PluginFixture<IFftEqParams> {
 protected:
  FftEq() : PluginFixture("VsFxFftEq", CLSID_FftEqFilter) {}
  static FftEqSettings Values(IFftEqParams* p) {
    FftEqSettings s{};
    EXPECT_EQ(p->GetParams(&s), S_OK);
    return s;
  }
};

// The processor fed as the plug-in feeds it: blocks of `chunk` frames, then drains.
std::vector<BYTE> ThroughCore(const WaveFormat& format, const std::vector<BYTE>& input, int chunk, int n, const double* curve) {
  FftEqProcessor eq;
  eq.SetInputFormat(&format);
  eq.SetOutputFormat(&format);
  const size_t align = format.BlockAlign();
  // The whole output is as long as the input, so no single call can run out of room here.
  std::vector<BYTE> out, buffer(input.size() + 3 * 65536 * align);
  const int frames = static_cast<int>(input.size() / align);
  // Once the input is used up, calls carry no frames and ask for a drain; the loop ends when
  // nothing is queued.
  for (int at = 0;; at += chunk) {
    const bool drain = at >= frames;
    // Set again on every pass; an equal size and curve cause no new design.
    eq.SetFftSize(n);
    eq.SetCurve(curve);
    eq.SetDrain(drain);
    // Holds the capacity on entry and the frames written on return, so it is set afresh for each
    // call.
    int written = static_cast<int>(buffer.size() / align);
    eq.Process(drain ? nullptr : input.data() + at * align, drain ? 0 : std::min(chunk, frames - at), buffer.data(), &written);
    out.insert(out.end(), buffer.begin(), buffer.begin() + written * static_cast<std::ptrdiff_t>(align));
    if (drain && eq.Queued() == 0) break;
  }
  return out;
}

// Compares the filter's output in a graph, byte for byte, with the bare processor's when fed the
// same 1000-frame pieces. The processor is given 1024 directly, so a match also shows that the
// requested 1000 was rounded up.
TEST_F(FftEq, EqualizesEveryFormatInAGraphLikeItsProcessorAndKeepsTheLength) {
  for (const WaveFormat& format : plugin_checks::AllFormats()) {
    SCOPED_TRACE(plugin_checks::Describe(format));
    auto filter = MakeFilter();
    auto params = ParamsOf(filter);
    ASSERT_EQ(params->SetFftSize(1000), S_OK);  // used as 1024
    double* curve = nullptr;
    ASSERT_EQ(params->GetCurve(&curve), S_OK);
    // 513 gains, one for each bin from 0 to N/2 at N = 1024: a step at bin 40 from +9 dB (about
    // 2.82 times) down to -9 dB.
    for (int k = 0; k <= 512; ++k) curve[k] = k < 40 ? 9 : -9;
    const auto input = plugin_checks::Signal(format, 20000, 0.5);
    const auto run = plugin_checks::RunGraph(filter.Get(), format, input, 1000);
    ASSERT_EQ(run.connected, S_OK);
    ASSERT_EQ(run.ran, S_OK);
    EXPECT_EQ(run.code, EC_COMPLETE);
    ASSERT_EQ(run.bytes.size(), input.size());
    EXPECT_EQ(run.bytes, ThroughCore(format, input, 1000, 1024, curve));
    // Catches a curve ignored on both sides, which the comparison above would let pass.
    EXPECT_NE(run.bytes, input);
  }
}

// The curve is left at its preset of 0 dB. N = 65536 takes blocks of 65536 frames, so buffers of
// 100 bring no output until one block is full. That block yields 32768 frames after the delay is
// dropped, and the drain has to supply the other 37232 of the 70000.
TEST_F(FftEq, ALargeSizeWithSmallInputBuffersKeepsTheLength) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ASSERT_EQ(params->SetFftSize(65536), S_OK);
  const WaveFormat format = Float32(6);
  const auto input = plugin_checks::Signal(format, 70000, 0.5);
  const auto run = plugin_checks::RunGraph(filter.Get(), format, input, 100);
  ASSERT_EQ(run.ran, S_OK);
  EXPECT_EQ(run.code, EC_COMPLETE);
  ASSERT_EQ(run.bytes.size(), input.size());
  const auto got = FloatOf(run.bytes), sent = FloatOf(input);
  double worst = 0;
  for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(got[i] - sent[i])));
  EXPECT_LE(worst, 1e-6) << "a flat curve is the identity";
}

// An analyzer set up as the filter sets up its own, fed `frames` and finished.
std::vector<double> AnalyzerAlone(const WaveFormat& format, const std::vector<BYTE>& frames, int n) {
  FrequencyAnalyzer a;
  a.SetBytesPerSample(format.BitsPerSample() / 8);
  a.SetSigned(1);
  a.SetChannels(format.Channels());
  a.SetSampleRate(static_cast<int>(format.SamplesPerSec()));
  a.SetFftSize(n);
  a.SetOverlap(0);
  a.SetWindowType(0);
  EXPECT_EQ(a.Begin(), 1);
  a.Feed(frames.data(), static_cast<int>(frames.size() / format.BlockAlign()));
  EXPECT_EQ(a.End(), 1);
  const double* p = a.GetNarrowBandPower();
  // One power per bin and channel, copied because the analyzer ends with this function.
  return p ? std::vector<double>(p, p + (n / 2 + 1) * format.Channels()) : std::vector<double>();
}

// The analyzer's pointer carries no length, so n and channels must be those of the run that was
// measured. A missing analyzer or result gives an empty vector.
std::vector<double> Spectrum(IFftEqParams* params, int n, int channels) {
  FrequencyAnalyzer* a = nullptr;
  EXPECT_EQ(params->GetAnalyzer(&a), S_OK);
  const double* p = a ? a->GetNarrowBandPower() : nullptr;
  return p ? std::vector<double>(p, p + (n / 2 + 1) * channels) : std::vector<double>();
}

// Powers lie bin by bin with the channels side by side. Ties keep the lowest bin, and an empty or
// all-zero spectrum gives 0, so the tests place their tones on bins above 0.
int PeakBin(const std::vector<double>& power, int channels, int channel) {
  int best = 0;
  for (int k = 1; k < static_cast<int>(power.size()) / channels; ++k)
    if (power[static_cast<size_t>(k * channels + channel)] > power[static_cast<size_t>(best * channels + channel)]) best = k;
  return best;
}

TEST_F(FftEq, AnalysisPassesTheAudioThroughAndMeasuresItAsTheAnalyzerAlone) {
  const WaveFormat format = Pcm16(2);
  const int n = 1024;
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  params->SetFftSize(n);
  params->SetAnalysisMode(1);
  // The tone sits exactly on bin 37, about 1593.5 Hz, so the peak has one clear place in both
  // channels.
  const auto tone = eq_test::Sine(true, 2, 44100, 37 * 44100.0 / n, 12000, 8 * n);
  const auto run = plugin_checks::RunGraph(filter.Get(), format, tone, 1000);
  ASSERT_EQ(run.ran, S_OK);
  EXPECT_EQ(run.bytes, tone) << "analysis leaves the audio as it came";
  const auto measured = Spectrum(params.Get(), n, 2);
  ASSERT_FALSE(measured.empty());
  EXPECT_EQ(PeakBin(measured, 2, 0), 37);
  EXPECT_EQ(PeakBin(measured, 2, 1), 37);
  const auto alone = AnalyzerAlone(format, tone, n);
  ASSERT_EQ(alone.size(), measured.size());
  // The tolerance is relative to each bin's power; the tiny constant keeps it above zero where the
  // power is 0.
  for (size_t i = 0; i < alone.size(); ++i) EXPECT_NEAR(measured[i], alone[i], 1e-9 * alone[i] + 1e-300) << i;

  // A run shorter than N is analysed once, zero-padded to N.
  const std::vector<BYTE> brief(tone.begin(), tone.begin() + 300 * 4);
  // 300 frames of 4 bytes, filled up with silence to 1024 frames, give the reference analyzer the
  // input the filter is expected to make for itself.
  auto padded = brief;
  padded.resize(static_cast<size_t>(n) * 4, 0);
  ASSERT_EQ(plugin_checks::RunGraph(filter.Get(), format, brief, 1000).bytes, brief);
  const auto once = Spectrum(params.Get(), n, 2);
  const auto expected = AnalyzerAlone(format, padded, n);
  ASSERT_EQ(once.size(), expected.size());
  for (size_t i = 0; i < once.size(); ++i) EXPECT_NEAR(once[i], expected[i], 1e-9 * expected[i] + 1e-300) << i;
}

TEST_F(FftEq, SavedAnalyzersComeBackOrGiveWayToTheNewResult) {
  const WaveFormat format = Float32(1);
  const int n = 512;
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  params->SetFftSize(n);
  params->SetAnalysisMode(1);
  // Each pass plays a tone on a bin of its own, so the peak tells which pass a spectrum came from.
  auto analyse = [&](int bin) {
    return plugin_checks::RunGraph(filter.Get(), format, eq_test::Sine(false, 1, 44100, bin * 44100.0 / n, 0.5, 4 * n)).ran;
  };
  ASSERT_EQ(analyse(20), S_OK);
  EXPECT_EQ(PeakBin(Spectrum(params.Get(), n, 1), 1, 0), 20);
  FrequencyAnalyzer* first = nullptr;
  params->GetAnalyzer(&first);

  ASSERT_EQ(params->SaveAnalyzer(), S_OK);
  FrequencyAnalyzer* copy = nullptr;
  params->GetAnalyzer(&copy);
  // Saving puts another object in place, so a pointer fetched before it is no longer the current
  // analyzer. The old one is only compared here, never read through.
  EXPECT_NE(copy, first);
  EXPECT_EQ(PeakBin(Spectrum(params.Get(), n, 1), 1, 0), 20) << "the copy holds the result";
  ASSERT_EQ(analyse(60), S_OK);
  EXPECT_EQ(PeakBin(Spectrum(params.Get(), n, 1), 1, 0), 60);
  ASSERT_EQ(params->RestoreAnalyzer(1), S_OK);  // the pass failed: back to the saved one
  EXPECT_EQ(PeakBin(Spectrum(params.Get(), n, 1), 1, 0), 20);

  // The same sequence again, starting from the restored result, but with a pass that counts as a
  // success.
  ASSERT_EQ(params->SaveAnalyzer(), S_OK);
  ASSERT_EQ(analyse(90), S_OK);
  ASSERT_EQ(params->RestoreAnalyzer(0), S_OK);  // it succeeded: keep the new result
  EXPECT_EQ(PeakBin(Spectrum(params.Get(), n, 1), 1, 0), 90);
  ASSERT_EQ(params->RestoreAnalyzer(1), S_OK) << "nothing saved: nothing changes";
  EXPECT_EQ(PeakBin(Spectrum(params.Get(), n, 1), 1, 0), 90);

  // An overlap of N or more and a size that is not a power of two still run.
  params->SetOverlapSize(5000);
  params->SetFftSize(300);
  // Only the run's return code matters here; the spectrum is not looked at.
  EXPECT_EQ(analyse(10), S_OK);
}

TEST_F(FftEq, StartsAtItsPresetDirtyAndClampsEveryValue) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  const FftEqSettings fresh = Values(params.Get());
  EXPECT_EQ(std::vector<int32_t>({fresh.bits, fresh.sampleRate, fresh.fftSize, fresh.overlapSize, fresh.windowType,
                                  fresh.levelMin, fresh.levelMax, fresh.linearScale, fresh.channel}),
            (std::vector<int32_t>{32, 44100, 128, 0, 0, -130, 0, 1, 0}));
  // S_OK means changed since the last save and S_FALSE means unchanged, so a new filter counts as
  // unsaved.
  EXPECT_EQ(persist->IsDirty(), S_OK);
  double* curve = nullptr;
  ASSERT_EQ(params->GetCurve(&curve), S_OK);
  EXPECT_EQ(curve[0], 0.0);
  // The size is still 128 here, yet the array can be read over its full fixed length.
  EXPECT_EQ(curve[kFftEqCurveLength - 1], 0.0);

  IFftEqParams* p = params.Get();
  // Each row writes through one setter and reads back through the matching getter. Values below a
  // range come back as its lowest and values above it as its highest. 1000 is stored as given,
  // because rounding to a power of two happens only where the size is used.
  const struct {
    HRESULT (IFftEqParams::*set)(int);
    HRESULT (IFftEqParams::*get)(int*);
    int value, stored;
  } cases[] = {
      {&IFftEqParams::SetFftSize, &IFftEqParams::GetFftSize, 100, 128},
      {&IFftEqParams::SetFftSize, &IFftEqParams::GetFftSize, 70000, 65536},
      {&IFftEqParams::SetFftSize, &IFftEqParams::GetFftSize, 1000, 1000},
      {&IFftEqParams::SetLevelMin, &IFftEqParams::GetLevelMin, -500, -299},
      {&IFftEqParams::SetLevelMax, &IFftEqParams::GetLevelMax, 101, 100},
      {&IFftEqParams::SetChannel, &IFftEqParams::GetChannel, 9, 5},
      {&IFftEqParams::SetOverlapSize, &IFftEqParams::GetOverlapSize, 70000, 65535},
      {&IFftEqParams::SetBits, &IFftEqParams::GetBits, 4, 8},
      {&IFftEqParams::SetSampleRate, &IFftEqParams::GetSampleRate, 500000, 192000},
      {&IFftEqParams::SetWindowType, &IFftEqParams::GetWindowType, 6, 5},
      {&IFftEqParams::SetLinearScale, &IFftEqParams::GetLinearScale, -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((p->*c.set)(c.value), S_OK);
    int v = 0;
    EXPECT_EQ((p->*c.get)(&v), S_OK);
    EXPECT_EQ(v, c.stored) << c.value;
  }
  // Saving clears the flag, so the checks after it see only what the setters do.
  SavedRecord(persist.Get(), TRUE);
  // -299 is what the -500 in the table was clamped to, so this call changes nothing.
  p->SetLevelMin(-299);
  EXPECT_EQ(persist->IsDirty(), S_FALSE) << "the stored value leaves the flag";
  const FftEqSettings same = Values(p);
  // Unlike SetLevelMin above, SetParams raises the flag even when every value is equal.
  p->SetParams(&same);
  EXPECT_EQ(persist->IsDirty(), S_OK);

  WAVEFORMATEX format{};
  // The filter was never put in a graph, so there is no connection to take a format from.
  EXPECT_EQ(p->GetMediaFormat(0, &format), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(p->GetMediaFormat(2, &format), VFW_E_NOT_CONNECTED);
}

TEST_F(FftEq, OffersOnePresetOnePageAndItsRecordAndNotifiesTwoWindows) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  int count = 0;
  presets->GetPresetCount(&count);
  EXPECT_EQ(count, 1);
  WCHAR name[32];
  ASSERT_EQ(presets->GetPresetName(0, name, 32), S_OK);
  EXPECT_EQ(std::u16string(name), u"Default");
  // With one preset the only valid index is 0; both calls must refuse 1.
  EXPECT_EQ(presets->GetPresetName(1, name, 32), E_INVALIDARG);
  EXPECT_EQ(presets->ApplyPreset(1), E_INVALIDARG);
  // Moves the size off 128, so that applying the preset has something to undo.
  params->SetFftSize(4096);
  ASSERT_EQ(presets->ApplyPreset(0), S_OK);
  EXPECT_EQ(Values(params.Get()).fftSize, 128);

  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(filter.As(&pages), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], CLSID_FftEqPage);
  // The list of pages is allocated for the caller, who has to free it.
  CoTaskMemFree(ids.pElems);

  params->SetFftSize(2048);
  params->SetLevelMin(-200);
  auto other = MakeFilter();
  // Carries one filter's record into another and back out; equal bytes show that nothing is lost
  // or altered on the way.
  const auto [saved, again] = plugin_checks::RoundTrip(filter.Get(), other.Get());
  // 4 leading bytes, 16 of interface identifier and nine 4-byte settings make 56.
  ASSERT_EQ(saved.size(), 56u);
  EXPECT_EQ(again, saved);
  EXPECT_EQ(std::memcmp(saved.data() + 4, &IID_IFftEqParams, 16), 0);
  int32_t size = 0;
  // Offset 28 is 4 + 16 plus the two 4-byte settings before the size.
  std::memcpy(&size, saved.data() + 28, 4);
  EXPECT_EQ(size, 2048);
  EXPECT_EQ(Values(ParamsOf(other).Get()).levelMin, -200);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(other.As(&persist), S_OK);
  // A wrong length and a foreign identifier are both refused, and the check after them shows that
  // a refused load leaves the earlier settings in place.
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(36, IID_IFftEqParams)), E_FAIL);
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(56, IID_IEffectPresets)), E_FAIL);
  EXPECT_EQ(Values(ParamsOf(other).Get()).fftSize, 2048);

  auto p = ParamsOf(filter);
  plugin_checks::ExpectNotifyEntries([&](HWND w, int id) { return p->RegisterNotify(w, id); }, 2);
  // A second filter, so the windows registered with the first play no part in the codes collected
  // below, whose order is checked too.
  auto fresh = MakeFilter();
  auto q = ParamsOf(fresh);
  EXPECT_EQ(plugin_checks::NotificationCodes(fresh.Get(), [&](HWND w, int id) { return q->RegisterNotify(w, id); }),
            (std::vector<WORD>{0, 1, 100}));
}

// Works on the parameter object directly, without a filter or a graph. The second start shows that
// a refused format doesn't stop a later valid one.
TEST(FftEqParamsAlone, ARateOfZeroFailsTheStart) {
  FftEqParams params;
  WaveFormat format = Pcm16(1);
  format.SetSamplesPerSec(0);
  EXPECT_EQ(params.StartProcessing(&format, &format), E_INVALIDARG);
  const WaveFormat good = Pcm16(1);
  EXPECT_EQ(params.StartProcessing(&good, &good), S_OK);
}

// The exact samples at the smallest, a middle and the largest size (whose blocks take another
// shape), 16-bit and float, with a curve that boosts, cuts and slopes: any change to the arithmetic
// or its order shows here.
TEST_F(FftEq, GivesTheRecordedSamples) {
  // The three sizes take blocks of 384, 12288 and 65536 frames. One channel runs the
  // single-channel path of the convolver, two run one pair and six run three pairs.
  const struct {
    WaveFormat format;
    int n;
    uint64_t digest;
  } cases[] = {
      {Pcm16(2), 128, 0x42353068b34032baull},
      {Float32(1), 128, 0xe52c76f890ddda7full},
      {Pcm16(2), 4096, 0x2d45f1808125d70ull},
      {Float32(6), 4096, 0x4294d427cf5e29dbull},
      {Pcm16(2), 65536, 0x2399ebc90519a508ull},
      {Float32(2), 65536, 0x7bd1195a46383b73ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plugin_checks::Describe(c.format) + ", N " + std::to_string(c.n));
    auto filter = MakeFilter();
    auto params = ParamsOf(filter);
    ASSERT_EQ(params->SetFftSize(c.n), S_OK);
    double* curve = nullptr;
    ASSERT_EQ(params->GetCurve(&curve), S_OK);
    // x runs from 0 at bin 0 to 1 at bin N/2, so every size gets the same shape. The gain is about
    // +8 dB at x = 0, about -7.8 dB in the dip at 0.15 and -12 dB at 1.
    for (int k = 0; k <= c.n / 2; ++k) {
      const double x = static_cast<double>(k) / (c.n / 2);
      curve[k] = 8 * std::exp(-40 * x) - 6 * std::exp(-std::pow((x - 0.15) / 0.05, 2)) - 12 * x;
    }
    // 150000 frames are not a whole number of blocks at any of the sizes, so the drain always has
    // held frames to filter. At N = 65536 two blocks pass and 18928 frames are left.
    const auto input = plugin_checks::Signal(c.format, 150000, 0.7);
    const auto run = plugin_checks::RunGraph(filter.Get(), c.format, input, 4410);
    ASSERT_EQ(run.ran, S_OK);
    ASSERT_EQ(run.bytes.size(), input.size());
    EXPECT_NE(run.bytes, input);
    // On a mismatch the message prints the digest that was found, in hex like the table.
    EXPECT_EQ(plugin_checks::Fingerprint(run.bytes), c.digest) << std::hex << plugin_checks::Fingerprint(run.bytes);
  }
}

}  // namespace
