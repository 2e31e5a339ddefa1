// VsFxFilter loaded from the program folder: in place in a real graph on every format, beside sox's
// two-pole filters, its direct-processing interface, clamps, presets, record and notifications.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/filter/filter_core.h"
#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/effect_direct_process.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/filter_params.h"
#include "effects/tests/plugin_checks.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

class Filter : public plugin_checks::PluginFixture<IFilterParams> {
 protected:
  Filter() : PluginFixture("VsFxFilter", CLSID_FilterEffect) {}
  using PluginFixture::MakeFilter;
  // This overload would hide the base's MakeFilter, hence the using-declaration above. A null
  // filter is returned as it is, for the caller to notice.
  ComPtr<IBaseFilter> MakeFilter(FilterParamBlock b) {
    auto filter = MakeFilter();
    if (filter) ParamsOf(filter)->SetParams(&b);
    return filter;
  }
  static FilterParamBlock Get(const ComPtr<IBaseFilter>& filter) {
    FilterParamBlock b{};
    ParamsOf(filter)->GetParams(&b);
    return b;
  }
};

// The expected bytes come from a FilterCore run beside the graph with the same parameters, so this
// checks the plumbing around the core, not the filter's mathematics.
TEST_F(Filter, FiltersEveryFormatInPlaceLikeItsCore) {
  for (const WaveFormat& format : plugin_checks::AllFormats()) {
    SCOPED_TRACE(plugin_checks::Describe(format));
    const FilterParamBlock b = {4000, 1, 1};
    auto filter = MakeFilter(b);
    const auto input = plugin_checks::Signal(format, 5000);
    const auto run = plugin_checks::RunGraph(filter.Get(), format, input, 777);
    ASSERT_EQ(run.connected, S_OK);
    ASSERT_EQ(run.ran, S_OK);
    EXPECT_EQ(run.code, EC_COMPLETE);
    EXPECT_EQ(run.ends, 1);
    FilterCore core;
    core.SetFormat(&format);
    core.SetCutoff(4000);
    core.SetType(1);
    core.SetSlope(1);
    // Histories are kept as floats between blocks, so the core runs the graph's blocks too.
    auto expected = input;
    // Uses the graph's block size of 777 frames: six full blocks cover 4662 frames and the last
    // one takes the remaining 338. Other block limits would round the histories at other places
    // and could change the bytes.
    for (int at = 0; at < 5000; at += 777) core.Process(expected.data() + at * format.BlockAlign(), std::min(777, 5000 - at));
    // Comparing whole vectors also compares their lengths, so any extra output at the end of the
    // stream would fail here.
    EXPECT_EQ(run.bytes, expected) << "no tail";
    ASSERT_FALSE(run.records.empty());
    EXPECT_TRUE(run.records[0].timed);
    EXPECT_TRUE(run.records[0].discontinuity);
  }
}

// An independent check of the design: the same noise goes through sox and through the filter in a
// graph, for both types and cutoffs from 150 to 12000 Hz.
TEST_F(Filter, SecondOrderMatchesSoxLowpassAndHighpass) {
  if (!effect_runs::HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::string in = vs::testing::TestPath("filter_in.wav"), out = vs::testing::TestPath("filter_out.wav");
  // Half volume leaves the filters headroom, so that clipping does not hide differences.
  ASSERT_TRUE(effect_runs::Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "1", "whitenoise", "vol", "0.5"}));
  const auto source = effect_runs::ReadWav(in);
  for (const auto& [kind, type, fc] : {std::tuple{"lowpass", 0, 1000}, {"highpass", 1, 1000}, {"lowpass", 0, 12000}, {"highpass", 1, 150}}) {
    ASSERT_TRUE(effect_runs::Sox({in, "-b", "16", out, kind, std::to_string(fc)}));
    const auto theirs = Int16Of(effect_runs::ReadWav(out).data);
    auto filter = MakeFilter({fc, type, 1});
    const auto ours = Int16Of(plugin_checks::RunGraph(filter.Get(), Pcm16(2), source.data).bytes);
    // Must hold before the loop below, which indexes both vectors by the length of one.
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    // Two steps of 16 bits allow for different rounding in the two implementations.
    EXPECT_LE(worst, 2) << kind << " " << fc;
  }
}

// Follows one direct-processing session from Begin to End. The return codes matter as much as the
// samples, since S_FALSE is a success code that here means there was nothing to do or report.
TEST_F(Filter, ProcessesBuffersDirectly) {
  auto filter = MakeFilter({250, 0, 1});
  ComPtr<IEffectDirectProcess> direct;
  ASSERT_EQ(filter.As(&direct), S_OK);
  ASSERT_EQ(direct->Begin(2, 48000), S_OK);
  WAVEFORMATEX wf{};
  ASSERT_EQ(ParamsOf(filter)->GetMediaFormat(&wf), S_OK);
  // 0xFFFE is WAVE_FORMAT_EXTENSIBLE, whose extension takes the 22 bytes given in cbSize.
  EXPECT_EQ(wf.wFormatTag, 0xFFFE);
  EXPECT_EQ(wf.nChannels, 2);
  EXPECT_EQ(wf.nSamplesPerSec, 48000u);
  EXPECT_EQ(wf.cbSize, 22);
  // 4800 frames at 48000 Hz are a tenth of a second, or 25 periods of the cutoff. The constant
  // input has therefore settled back to 0.5 by the last sample, while the first is still far below
  // it.
  std::vector<float> buffer(2 * 4800, 0.5f);
  EXPECT_EQ(direct->IsChanged(), S_FALSE) << "the start took the parameters";
  ASSERT_EQ(direct->Process(buffer.data(), 4800, 0, 0), S_OK);
  EXPECT_LT(buffer[0], 0.5f);
  EXPECT_NEAR(buffer.back(), 0.5f, 1e-4);
  // Starts at -1 so that the 0 expected below proves that the call wrote it.
  int tail = -1;
  EXPECT_EQ(direct->GetTailLength(4800, &tail), S_FALSE);
  EXPECT_EQ(tail, 0);
  // A new cutoff stays pending until ApplyChanges takes it, after which a second call finds
  // nothing to apply and returns S_FALSE. With 1 as its first argument the call returns S_OK even
  // with nothing pending.
  ParamsOf(filter)->SetCutoff(5000);
  EXPECT_EQ(direct->IsChanged(), S_OK);
  EXPECT_EQ(direct->ApplyChanges(0, 0, 0), S_OK);
  EXPECT_EQ(direct->IsChanged(), S_FALSE);
  EXPECT_EQ(direct->ApplyChanges(0, 0, 0), S_FALSE);
  EXPECT_EQ(direct->ApplyChanges(1, 0, 0), S_OK);
  EXPECT_EQ(direct->Process(buffer.data(), 4800, 1, 0), S_FALSE);
  EXPECT_EQ(direct->End(), S_OK);
}

TEST_F(Filter, StartsAtDefaultAndClampsItsFields) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  auto b = Get(filter);
  EXPECT_EQ(std::vector<int>({b.cutoff, b.type, b.slope}), std::vector<int>({1000, 0, 0}));
  int rate = 0;
  params->GetSampleRate(&rate);
  EXPECT_EQ(rate, 44100);
  params->SetSampleRate(-7);  // as given
  params->GetSampleRate(&rate);
  EXPECT_EQ(rate, -7);
  // Each field goes to its nearest limit: 5 becomes 20, 7 becomes 1 and -3 becomes 0. The setters
  // called singly below limit their values in the same way, with 96000 as the highest cutoff.
  const FilterParamBlock wild = {5, 7, -3};
  params->SetParams(&wild);
  b = Get(filter);
  EXPECT_EQ(std::vector<int>({b.cutoff, b.type, b.slope}), std::vector<int>({20, 1, 0}));
  params->SetCutoff(100000);
  params->SetSlope(3);
  params->SetType(-1);
  b = Get(filter);
  EXPECT_EQ(std::vector<int>({b.cutoff, b.type, b.slope}), std::vector<int>({96000, 0, 1}));
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  // Saving with TRUE clears the dirty flag, which the checks below start from.
  SavedRecord(persist.Get(), TRUE);
  // 200000 is limited to 96000, which is already stored, and the slope is already 1. The object
  // thus stays unmodified, because the flag follows real changes of value, not calls.
  params->SetCutoff(200000);
  params->SetSlope(1);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  params->SetType(1);
  EXPECT_EQ(persist->IsDirty(), S_OK);
}

TEST_F(Filter, OffersThreePresetsAndSavesItsThirtyTwoByteRecord) {
  auto filter = MakeFilter();
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  int count = 0;
  presets->GetPresetCount(&count);
  EXPECT_EQ(count, 3);
  const struct {
    const char16_t* name;
    FilterParamBlock b;
  } expected[] = {{u"Default", {1000, 0, 0}}, {u"Pass Low Frequencies", {250, 0, 1}}, {u"Pass High Frequencies", {4000, 1, 1}}};
  for (int i = 0; i < 3; ++i) {
    WCHAR name[64];
    ASSERT_EQ(presets->GetPresetName(i, name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), expected[i].name);
    presets->ApplyPreset(i);
    const auto b = Get(filter);
    EXPECT_EQ(std::vector<int>({b.cutoff, b.type, b.slope}), std::vector<int>({expected[i].b.cutoff, expected[i].b.type, expected[i].b.slope}));
  }
  // Indexes run from 0 to 2. The refused calls leave the last preset in place, and the record
  // saved below depends on that.
  EXPECT_EQ(presets->ApplyPreset(3), E_INVALIDARG);
  EXPECT_EQ(presets->ApplyPreset(-1), E_INVALIDARG);

  auto other = MakeFilter();
  const auto [saved, again] = plugin_checks::RoundTrip(filter.Get(), other.Get());
  ASSERT_EQ(saved.size(), 32u);
  EXPECT_EQ(again, saved);
  // The twelve bytes from offset 20 are cutoff, type and slope of the last preset, each a 32-bit
  // little-endian integer.
  EXPECT_EQ(std::vector<BYTE>(saved.begin() + 20, saved.end()), (std::vector<BYTE>{0xA0, 0x0F, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(other.As(&persist), S_OK);
  const GUID foreign = {0x2A1AF168, 0x57EA, 0x4D08, {0x9A, 0xC0, 0x79, 0xEC, 0x6F, 0x29, 0xDA, 0xB1}};
  // The record has the right size but another GUID, so size alone must not be enough to accept it.
  // The failed load has to leave the earlier settings untouched, as the cutoff of 4000 shows.
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(32, foreign)), E_FAIL);
  EXPECT_EQ(Get(other).cutoff, 4000);
}

TEST_F(Filter, NotifiesFormatsAndLoads) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  WAVEFORMATEX wf{};
  // There is no format before a connection. The same call succeeds further down only because the
  // notification run in between has given the filter one, so the order of these steps matters.
  EXPECT_EQ(params->GetMediaFormat(&wf), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(plugin_checks::NotificationCodes(filter.Get(), [&](HWND w, int id) { return params->RegisterNotify(w, id); }),
            (std::vector<WORD>{0, 1, 100}));
  ASSERT_EQ(params->GetMediaFormat(&wf), S_OK);
  EXPECT_EQ(wf.wBitsPerSample, 16);
  plugin_checks::ExpectNotifyEntries([&](HWND w, int id) { return params->RegisterNotify(w, id); }, 2);
}

}  // namespace
