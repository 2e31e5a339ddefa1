// VsFxParamEq loaded from the program folder as the host loads it: the equalizer in a real graph
// on every format, its clamps and dirty rules, presets, record, pages and notifications.
#include <gtest/gtest.h>

#include "com/task_memory.h"

#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/param_eq_params.h"
#include "effects/parameq/param_eq_effect.h"
#include "effects/tests/plugin_checks.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// Fixture for the tests that run the installed plug-in. The base class gets the library name and
// the filter's class id; the tests then take filters from MakeFilter and the parameter interface
// from ParamsOf. Each test makes its own filters, so a value set in one does not reach another.
class ParamEq : public plugin_checks::PluginFixture<IParametricEqParams> {
 protected:
  ParamEq() : PluginFixture("VsFxParamEq", CLSID_ParamEqFilter) {}
  // Reads the whole settings block at once. The check is EXPECT and not ASSERT because gtest's
  // ASSERT macros return without a value and so do not compile in a function that returns one.
  static ParamEqSettings Values(IParametricEqParams* p) {
    ParamEqSettings s{};
    EXPECT_EQ(p->GetParams(&s), S_OK);
    return s;
  }
};

// The processor fed as the plug-in feeds it, in blocks of `chunk` frames.
std::vector<BYTE> ThroughCore(const WaveFormat& format, const std::vector<BYTE>& input, int chunk, const ParamEqSettings& s) {
  // One processor serves all the blocks, so the filter states run on from block to block as in a
  // continuous stream. A new one per block would restart the filters at each boundary.
  ParamEqProcessor eq;
  // The format goes in before the settings, since the limits on the frequencies follow from the
  // sample rate.
  eq.SetFormat(&format);
  ParamEqParams::Configure(eq, s);
  const size_t align = format.BlockAlign();
  std::vector<BYTE> out(input.size());
  const int frames = static_cast<int>(input.size() / align);
  // The last block takes what is left: 2500 frames with a chunk of 1000 go through as 1000, 1000
  // and 500. Output is written at the input's offset, which relies on a block giving back as many
  // frames as it took.
  for (int at = 0; at < frames; at += chunk) {
    int written = 0;
    eq.Process(input.data() + at * align, std::min(chunk, frames - at), out.data() + at * align, &written);
  }
  return out;
}

TEST_F(ParamEq, EqualizesEveryFormatInAGraphLikeItsProcessorAndKeepsTheLength) {
  for (const WaveFormat& format : plugin_checks::AllFormats()) {
    SCOPED_TRACE(plugin_checks::Describe(format));
    auto filter = MakeFilter();
    ComPtr<IEffectPresets> presets;
    ASSERT_EQ(filter.As(&presets), S_OK);
    ASSERT_EQ(presets->ApplyPreset(1), S_OK);  // Rock
    auto params = ParamsOf(filter);
    // This must follow ApplyPreset, which puts the band mode back to 0. Mode 3 stands for 3 + 2 *
    // 3 = 9 bands, so all of Rock's bands are in the comparison.
    ASSERT_EQ(params->SetBandMode(3), S_OK);
    const auto input = plugin_checks::Signal(format, 20000, 0.5);
    const auto run = plugin_checks::RunGraph(filter.Get(), format, input, 1000);
    ASSERT_EQ(run.connected, S_OK);
    ASSERT_EQ(run.ran, S_OK);
    EXPECT_EQ(run.code, EC_COMPLETE);
    EXPECT_EQ(run.ends, 1);
    ASSERT_EQ(run.bytes.size(), input.size()) << "the drain adds nothing";
    // The expected bytes come from the settings read back from the filter and from the same 1000
    // that RunGraph was given. The comparison is byte for byte, so the plug-in may not alter a
    // sample beyond what the processor does.
    EXPECT_EQ(run.bytes, ThroughCore(format, input, 1000, Values(params.Get())));
    // Without this, an equalizer that passed its input through on both paths would satisfy the
    // comparison above.
    EXPECT_NE(run.bytes, input);
  }
}

TEST_F(ParamEq, StartsAtDefaultDirtyAndClampsEveryField) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  // IsDirty answers with two success codes, S_OK for dirty and S_FALSE for unchanged, so the tests
  // compare the exact value instead of using SUCCEEDED.
  EXPECT_EQ(persist->IsDirty(), S_OK);
  const ParamEqSettings fresh = Values(params.Get());
  // Settings are integers in fixed units: frequencies in hertz, gains in tenths of a decibel,
  // widths in thousandths of an octave. A width of 1500 is therefore 1.5 octaves.
  const int32_t frequencies[9] = {63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(fresh.frequency[k], frequencies[k]);
    EXPECT_EQ(fresh.gain[k], 0);
    EXPECT_EQ(fresh.width[k], 1500);
  }
  EXPECT_EQ(fresh.lowShelfFrequency, 40);
  EXPECT_EQ(fresh.highShelfFrequency, 16000);
  EXPECT_EQ(fresh.bandMode, 0);
  int rate = 0;
  // The two sample rate methods return the rate itself as their result, not S_OK.
  EXPECT_EQ(params->GetSampleRate(&rate), 44100);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(params->SetSampleRate(8000), 8000);
  EXPECT_EQ(params->GetSampleRate(&rate), 8000);

  IParametricEqParams* p = params.Get();
  // Each row names a setter, its getter, the value passed and the value expected back. The rows
  // give the ranges: gains -180 to 180, widths 25 to 2000, band mode 0 to 3, frequencies 20 to
  // 96000. The last row, 77, lies inside its range and must come back unchanged.
  const struct {
    HRESULT (IParametricEqParams::*set)(int);
    HRESULT (IParametricEqParams::*get)(int*);
    int value, stored;
  } cases[] = {
      {&IParametricEqParams::SetGain1, &IParametricEqParams::GetGain1, -500, -180},
      {&IParametricEqParams::SetGain9, &IParametricEqParams::GetGain9, 250, 180},
      {&IParametricEqParams::SetWidth3, &IParametricEqParams::GetWidth3, 10, 25},
      {&IParametricEqParams::SetWidth5, &IParametricEqParams::GetWidth5, 5000, 2000},
      {&IParametricEqParams::SetBandMode, &IParametricEqParams::GetBandMode, 7, 3},
      {&IParametricEqParams::SetBandMode, &IParametricEqParams::GetBandMode, -1, 0},
      {&IParametricEqParams::SetFrequency9, &IParametricEqParams::GetFrequency9, 100000, 96000},
      {&IParametricEqParams::SetFrequency2, &IParametricEqParams::GetFrequency2, 3, 20},
      {&IParametricEqParams::SetOutputGain, &IParametricEqParams::GetOutputGain, 181, 180},
      {&IParametricEqParams::SetLowShelfFrequency, &IParametricEqParams::GetLowShelfFrequency, 0, 20},
      {&IParametricEqParams::SetLowShelfGain, &IParametricEqParams::GetLowShelfGain, -181, -180},
      {&IParametricEqParams::SetHighShelfFrequency, &IParametricEqParams::GetHighShelfFrequency, 200000, 96000},
      {&IParametricEqParams::SetHighShelfGain, &IParametricEqParams::GetHighShelfGain, 77, 77},
  };
  // The sample rate is still the 8000 set above, yet 100000 is stored as 96000: the setters clamp
  // to a fixed range and not to half the rate.
  for (const auto& c : cases) {
    EXPECT_EQ((p->*c.set)(c.value), S_OK);
    int v = 0;
    EXPECT_EQ((p->*c.get)(&v), S_OK);
    EXPECT_EQ(v, c.stored) << c.value;
  }

  // The stored value again leaves the flag; SetParams with the same block sets it.
  SavedRecord(persist.Get(), TRUE);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  p->SetGain1(-180);
  // Gain 1 already holds -180 from the table's first row. -900 clamps to the same -180, so the
  // flag must depend on the clamped value and not on the argument.
  p->SetGain1(-900);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  const ParamEqSettings same = Values(p);
  EXPECT_EQ(p->SetParams(&same), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);

  // SetParams clamps every field.
  ParamEqSettings wild{};
  for (int k = 0; k < 9; ++k) {
    wild.frequency[k] = -1;
    wild.gain[k] = 9999;
    wild.width[k] = 0;
  }
  wild.bandMode = 99;
  wild.outputGain = -9999;
  ASSERT_EQ(p->SetParams(&wild), S_OK);
  const ParamEqSettings got = Values(p);
  EXPECT_EQ(got.frequency[4], 20);
  EXPECT_EQ(got.gain[4], 180);
  EXPECT_EQ(got.width[4], 25);
  EXPECT_EQ(got.bandMode, 3);
  EXPECT_EQ(got.outputGain, -180);
  // The shelf frequency was not assigned in the block, so it went in as the zero from the
  // initializer and was raised to the lower limit.
  EXPECT_EQ(got.lowShelfFrequency, 20);

  WAVEFORMATEX format{};
  EXPECT_EQ(p->GetMediaFormat(&format, 0), VFW_E_NOT_CONNECTED);
}

TEST_F(ParamEq, OffersEighteenPresetsAndNamesItsFourPages) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  int count = 0;
  ASSERT_EQ(presets->GetPresetCount(&count), S_OK);
  EXPECT_EQ(count, 18);
  const char16_t* names[] = {u"Default", u"Rock", u"Jazz", u"Classical", u"Disco", u"Vocal", u"Low Boost", u"Low Cut",
                             u"Middle Boost", u"Middle Cut", u"High Boost", u"High Cut", u"Remove Hum Noise (60Hz)",
                             u"Remove Hum Noise (50Hz)", u"Remove Hum, Hiss Noise (60Hz)", u"Remove Hum, Hiss Noise (50Hz)",
                             u"Equal Loudness Contours 1", u"Equal Loudness Contours 2"};
  for (int i = 0; i < 18; ++i) {
    WCHAR name[64];
    ASSERT_EQ(presets->GetPresetName(i, name, 64), S_OK);
    // This compiles only where WCHAR is char16_t, as in this build.
    EXPECT_EQ(std::u16string(name), names[i]);
  }
  EXPECT_EQ(presets->GetPresetName(-1, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(presets->ApplyPreset(18), E_INVALIDARG);
  // A few rows in stored units; every preset goes back to 3 bands.
  params->SetBandMode(3);
  ASSERT_EQ(presets->ApplyPreset(3), S_OK);
  ParamEqSettings s = Values(params.Get());
  // The mode was set to 3 just before the preset, because a new filter already has 0 and the check
  // would otherwise prove nothing.
  EXPECT_EQ(s.bandMode, 0);
  EXPECT_EQ(s.frequency[1], 930);
  // Band 9 gets the preset's value although a band mode of 0 uses only the first three bands.
  EXPECT_EQ(s.gain[8], -22);
  EXPECT_EQ(s.highShelfFrequency, 8700);
  ASSERT_EQ(presets->ApplyPreset(1), S_OK);
  s = Values(params.Get());
  // In stored units -30 is -3.0 dB, 180 is +18.0 dB and a width of 100 is a tenth of an octave.
  EXPECT_EQ(s.outputGain, -30);
  EXPECT_EQ(s.highShelfFrequency, 16384);
  EXPECT_EQ(s.highShelfGain, 180);
  EXPECT_EQ(s.width[7], 100);
  ASSERT_EQ(presets->ApplyPreset(12), S_OK);
  s = Values(params.Get());
  EXPECT_EQ(s.width[2], 25);
  EXPECT_EQ(s.gain[8], -60);

  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(filter.As(&pages), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  // This has to hold before the four elements are indexed. The checks on them are EXPECTs, so a
  // wrong id still reaches the CoTaskMemFree below.
  ASSERT_EQ(ids.cElems, 4u);
  EXPECT_EQ(ids.pElems[0], CLSID_ParamEqPage3);
  EXPECT_EQ(ids.pElems[1], CLSID_ParamEqPage5);
  EXPECT_EQ(ids.pElems[2], CLSID_ParamEqPage7);
  EXPECT_EQ(ids.pElems[3], CLSID_ParamEqPage9);
  // GetPages hands the array to the caller, who frees it with the COM task allocator.
  CoTaskMemFree(ids.pElems);
}

TEST_F(ParamEq, SavesItsRecordRefusesOthersAndNotifiesEightWindows) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  params->SetFrequency4(777);
  params->SetWidth9(333);
  params->SetBandMode(2);
  auto other = MakeFilter();
  const auto [saved, again] = plugin_checks::RoundTrip(filter.Get(), other.Get());
  // The record is a 4-byte size, a 16-byte interface id and 33 32-bit integers: 4 + 16 + 132 =
  // 152. The integers are nine frequencies, nine gains, nine widths and six single values, the
  // band mode last at index 32.
  ASSERT_EQ(saved.size(), 152u);
  EXPECT_EQ(again, saved);
  EXPECT_EQ(saved[0], 152);
  EXPECT_EQ(std::memcmp(saved.data() + 4, &IID_IParametricEqParams, 16), 0);
  // Frequency 4 is integer 3, at offset 20 + 12 = 32, stored low byte first: 777 is 0x309, so the
  // bytes are 9 and 3.
  EXPECT_EQ(saved[20 + 4 * 3], 777 & 0xFF);
  EXPECT_EQ(saved[20 + 4 * 3 + 1], 777 >> 8);
  EXPECT_EQ(saved[20 + 4 * 32], 2);
  int v = 0;
  ParamsOf(other)->GetWidth9(&v);
  EXPECT_EQ(v, 333);

  ComPtr<IPersistStream> persist;
  ASSERT_EQ(other.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 152u);
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(36, IID_IParametricEqParams)), E_FAIL);
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(152, IID_IEffectPresets)), E_FAIL);
  // Both refused records must leave the settings loaded before them as they were.
  ParamsOf(other)->GetFrequency4(&v);
  EXPECT_EQ(v, 777);

  auto p = ParamsOf(filter);
  plugin_checks::ExpectNotifyEntries([&](HWND w, int id) { return p->RegisterNotify(w, id); }, 8);
  // A new filter is used because the check above has already registered windows with the first
  // one.
  auto fresh = MakeFilter();
  auto q = ParamsOf(fresh);
  EXPECT_EQ(plugin_checks::NotificationCodes(fresh.Get(), [&](HWND w, int id) { return q->RegisterNotify(w, id); }),
            (std::vector<WORD>{0, 1, 100}));
}

}  // namespace
