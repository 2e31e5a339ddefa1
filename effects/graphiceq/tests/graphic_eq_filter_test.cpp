// VsFxGraphicEq loaded from the program folder as the host loads it: both modes in a real graph on
// every format, the clamps and dirty rules, presets, record, pages and notifications.
#include <gtest/gtest.h>

#include "com/task_memory.h"

#include "effects/graphiceq/graphic_eq_effect.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/graphic_eq_params.h"
#include "effects/tests/plugin_checks.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

class GraphicEq : public plugin_checks::PluginFixture<IGraphicEqParams> {
 protected:
  GraphicEq() : PluginFixture("VsFxGraphicEq", CLSID_GraphicEqFilter) {}
  // Reads the whole block in one call. It uses EXPECT because ASSERT can't be used in a function
  // that returns a value; the block starts zeroed, in case the call fails.
  static GraphicEqSettings Values(IGraphicEqParams* p) {
    GraphicEqSettings s{};
    EXPECT_EQ(p->GetParams(&s), S_OK);
    return s;
  }
};

// The processor fed as the plug-in feeds it: blocks of `chunk` frames with ample room, then drains.
std::vector<BYTE> ThroughCore(const WaveFormat& format, const std::vector<BYTE>& input, int chunk, const GraphicEqSettings& s) {
  GraphicEqProcessor eq;
  eq.SetInputFormat(&format);
  eq.SetOutputFormat(&format);
  const size_t align = format.BlockAlign();
  // Has room for 20000 frames beyond a chunk, well above the largest FIR size of 8192, so that
  // frames held back can come out along with new ones.
  std::vector<BYTE> out, buffer((static_cast<size_t>(chunk) + 20000) * align);
  const int frames = static_cast<int>(input.size() / align);
  // Has no end condition: the loop leaves only after a drain call with nothing left queued. In IIR
  // mode that is the first drain call.
  for (int at = 0;;) {
    const bool drain = at >= frames;
    // Configured before every block with unchanged settings, which must not disturb the filter's
    // state.
    GraphicEqParams::Configure(eq, s);
    eq.SetDrain(drain);
    int n = drain ? 0 : std::min(chunk, frames - at);
    int written = static_cast<int>(buffer.size() / align);
    eq.Process(drain ? nullptr : input.data() + at * align, &n, buffer.data(), &written);
    out.insert(out.end(), buffer.begin(), buffer.begin() + written * static_cast<std::ptrdiff_t>(align));
    // Advances by the frames the processor reports as taken, not by the chunk.
    at += n;
    if (drain && eq.Queued() == 0) break;
  }
  return out;
}

TEST_F(GraphicEq, EqualizesEveryFormatInBothModesLikeItsProcessorAndKeepsTheLength) {
  for (int fir : {0, 1}) {
    for (const WaveFormat& format : plugin_checks::AllFormats()) {
      SCOPED_TRACE(plugin_checks::Describe(format) + (fir ? " FIR" : " IIR"));
      auto filter = MakeFilter();
      ComPtr<IEffectPresets> presets;
      ASSERT_EQ(filter.As(&presets), S_OK);
      // The preset comes before SetFirMode because it also sets the mode to IIR; the other way
      // round, the FIR pass would test IIR again.
      ASSERT_EQ(presets->ApplyPreset(1), S_OK);  // Rock
      auto params = ParamsOf(filter);
      params->SetFirMode(fir);
      const auto input = plugin_checks::Signal(format, 20000, 0.5);
      const auto run = plugin_checks::RunGraph(filter.Get(), format, input, 1000);
      ASSERT_EQ(run.connected, S_OK);
      ASSERT_EQ(run.ran, S_OK);
      EXPECT_EQ(run.code, EC_COMPLETE);
      // FIR mode delays the sound inside, so equal length shows that the delay was removed and the
      // tail drained at the end of the stream.
      ASSERT_EQ(run.bytes.size(), input.size());
      // The expected bytes use the settings read back from the filter and the same 1000-frame
      // blocks, so the two runs must agree to the last bit.
      EXPECT_EQ(run.bytes, ThroughCore(format, input, 1000, Values(params.Get())));
      // Guards against both runs merely copying the input, which the comparison above would
      // accept.
      EXPECT_NE(run.bytes, input);
    }
  }
}

TEST_F(GraphicEq, StartsFlatDirtyAndClampsEveryValue) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  // A new object counts as unsaved even though nothing has been set.
  EXPECT_EQ(persist->IsDirty(), S_OK);
  const GraphicEqSettings fresh = Values(params.Get());
  for (int32_t g : fresh.bandGain) EXPECT_EQ(g, 0);
  EXPECT_EQ(fresh.masterGain, 0);
  EXPECT_EQ(fresh.firMode, 0);
  int rate = 0;
  // The rate comes back as the result too, so S_OK would be the wrong expectation.
  EXPECT_EQ(params->GetSampleRate(&rate), 44100);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(params->SetSampleRate(22050), S_OK);
  params->GetSampleRate(&rate);
  EXPECT_EQ(rate, 22050);

  IGraphicEqParams* p = params.Get();
  const struct {
    HRESULT (IGraphicEqParams::*set)(int);
    HRESULT (IGraphicEqParams::*get)(int*);
    int value, stored;
  } cases[] = {
      {&IGraphicEqParams::SetBandGain3, &IGraphicEqParams::GetBandGain3, 250, 200},
      {&IGraphicEqParams::SetBandGain3, &IGraphicEqParams::GetBandGain3, -700, -600},
      {&IGraphicEqParams::SetBandGain0, &IGraphicEqParams::GetBandGain0, 15, 15},
      {&IGraphicEqParams::SetBandGain19, &IGraphicEqParams::GetBandGain19, -601, -600},
      {&IGraphicEqParams::SetMasterGain, &IGraphicEqParams::GetMasterGain, 999, 200},
      {&IGraphicEqParams::SetFirMode, &IGraphicEqParams::GetFirMode, -5, 0},
      {&IGraphicEqParams::SetFirMode, &IGraphicEqParams::GetFirMode, 7, 1},
  };
  // The order of the rows matters to the dirty check further down: they leave band 3 at -600 and
  // the mode at 1.
  for (const auto& c : cases) {
    EXPECT_EQ((p->*c.set)(c.value), S_OK);
    int v = 0;
    EXPECT_EQ((p->*c.get)(&v), S_OK);
    EXPECT_EQ(v, c.stored) << c.value;
  }
  // Saving with TRUE clears the dirty flag, which the next checks start from.
  SavedRecord(persist.Get(), TRUE);
  // Neither call changes anything: the mode is already 1, and -900 is limited to the -600 that
  // band 3 already holds.
  p->SetFirMode(1);
  p->SetBandGain3(-900);
  EXPECT_EQ(persist->IsDirty(), S_FALSE) << "stored values again leave the flag";
  // Here the stored values do change, so the flag comes back. The mode returns to 0 with the
  // gains.
  ASSERT_EQ(p->ResetParams(), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  const GraphicEqSettings reset = Values(p);
  for (int32_t g : reset.bandGain) EXPECT_EQ(g, 0);
  EXPECT_EQ(reset.firMode, 0);

  // The same limits must hold for a whole block as for single setters: gains of 5000 end as 200, a
  // master of -5000 as -600 and a mode of 3 as 1.
  GraphicEqSettings wild{};
  for (int32_t& g : wild.bandGain) g = 5000;
  wild.masterGain = -5000;
  wild.firMode = 3;
  p->SetParams(&wild);
  const GraphicEqSettings got = Values(p);
  EXPECT_EQ(got.bandGain[7], 200);
  EXPECT_EQ(got.masterGain, -600);
  EXPECT_EQ(got.firMode, 1);

  WAVEFORMATEX format{};
  EXPECT_EQ(p->GetMediaFormat(0, &format), VFW_E_NOT_CONNECTED);
}

TEST_F(GraphicEq, OffersTwelvePresetsThatChooseIirAndNamesBothPages) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  int count = 0;
  presets->GetPresetCount(&count);
  EXPECT_EQ(count, 12);
  const char16_t* names[] = {u"Default",  u"Rock",     u"Jazz",         u"Classical",  u"Disco",      u"Vocal",
                             u"Low Boost", u"Low Cut", u"Middle Boost", u"Middle Cut", u"High Boost", u"High Cut"};
  // The index is what callers pass to ApplyPreset, so the order of the names is checked as well as
  // their text.
  for (int i = 0; i < 12; ++i) {
    WCHAR name[64];
    ASSERT_EQ(presets->GetPresetName(i, name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), names[i]);
  }
  // The valid indices are 0 to 11, so 12 is the first one past the end.
  EXPECT_EQ(presets->ApplyPreset(12), E_INVALIDARG);
  EXPECT_EQ(presets->GetPresetName(-1, nullptr, 0), E_INVALIDARG);
  // The mode is 0 on a new filter, so it is set to 1 first; otherwise the check after the preset
  // would prove nothing.
  params->SetFirMode(1);
  ASSERT_EQ(presets->ApplyPreset(1), S_OK);
  GraphicEqSettings s = Values(params.Get());
  EXPECT_EQ(s.firMode, 0) << "Rock leaves FIR mode";
  EXPECT_EQ(s.bandGain[0], 40);
  EXPECT_EQ(s.bandGain[16], 60);
  EXPECT_EQ(s.masterGain, -30);
  // Band 11 (1400 Hz) is cut by 12 dB, and band 16 is back at 0, so the 60 that Rock put there was
  // replaced.
  ASSERT_EQ(presets->ApplyPreset(9), S_OK);
  s = Values(params.Get());
  EXPECT_EQ(s.bandGain[11], -120);
  EXPECT_EQ(s.bandGain[16], 0);
  ASSERT_EQ(presets->ApplyPreset(11), S_OK);
  EXPECT_EQ(Values(params.Get()).bandGain[19], -140);

  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(filter.As(&pages), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 2u);
  EXPECT_EQ(ids.pElems[0], CLSID_GraphicEqIirPage);
  EXPECT_EQ(ids.pElems[1], CLSID_GraphicEqFirPage);
  // GetPages hands the array over to its caller, who frees it with CoTaskMemFree.
  CoTaskMemFree(ids.pElems);
}

TEST_F(GraphicEq, SavesItsRecordRefusesOthersAndNotifiesFourWindows) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  // The values differ from the defaults and from each other, so a field left out or swapped in the
  // record would show.
  params->SetBandGain5(-123);
  params->SetMasterGain(77);
  params->SetFirMode(1);
  auto other = MakeFilter();
  const auto [saved, again] = plugin_checks::RoundTrip(filter.Get(), other.Get());
  ASSERT_EQ(saved.size(), 108u);
  // The second filter saves the bytes it was loaded from, so no field is lost or altered on the
  // way.
  EXPECT_EQ(again, saved);
  EXPECT_EQ(std::memcmp(saved.data() + 4, &IID_IGraphicEqParams, 16), 0);
  int32_t v = 0;
  // Band 5 lies behind the 20 header bytes and five 4-byte fields, at byte 40.
  std::memcpy(&v, saved.data() + 20 + 5 * 4, 4);
  EXPECT_EQ(v, -123);
  // Field 21 comes after the 20 bands and the master, at byte 104, and holds the mode.
  std::memcpy(&v, saved.data() + 20 + 21 * 4, 4);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(Values(ParamsOf(other).Get()).masterGain, 77);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(other.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  persist->GetSizeMax(&size);
  EXPECT_EQ(size.QuadPart, 108u);
  // The two refusals are separate: first the right id with a wrong size, then the right size with
  // another interface's id.
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(56, IID_IGraphicEqParams)), E_FAIL);
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(108, IID_IEffectPresets)), E_FAIL);
  // A refused record leaves the earlier settings in place.
  EXPECT_EQ(Values(ParamsOf(other).Get()).bandGain[5], -123);

  auto p = ParamsOf(filter);
  plugin_checks::ExpectNotifyEntries([&](HWND w, int id) { return p->RegisterNotify(w, id); }, 4);
  // A new filter carries none of the registrations made just above.
  auto fresh = MakeFilter();
  auto q = ParamsOf(fresh);
  EXPECT_EQ(plugin_checks::NotificationCodes(fresh.Get(), [&](HWND w, int id) { return q->RegisterNotify(w, id); }),
            (std::vector<WORD>{0, 1, 100}));
}

}  // namespace
