// VsFxDelay loaded from the program folder: the taps in a real graph on every format with their
// tail, beside sox's echo, and the clamps, presets, record and notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/delay_params.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/tests/plugin_checks.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// Each test makes its own filters from the plugin, so settings don't carry over from one test to
// the next.
class Delay : public plugin_checks::PluginFixture<IDelayParams> {
 protected:
  Delay() : PluginFixture("VsFxDelay", CLSID_DelayFilter) {}
  static DelayParamBlock Get(const ComPtr<IBaseFilter>& filter) {
    DelayParamBlock b{};
    ParamsOf(filter)->GetParams(&b);
    return b;
  }
};

TEST_F(Delay, EchoesEveryFormatInAGraphAndPlaysTheTail) {
  for (const WaveFormat& format : plugin_checks::AllFormats()) {
    SCOPED_TRACE(plugin_checks::Describe(format));
    auto filter = MakeFilter();
    // The block lists the five levels, the dry level, the tap count and the interval in
    // milliseconds; 20 ms at 44100 Hz gives the 882 frames.
    const DelayParamBlock taps = {{50, 25, 0, 0, 0}, 100, 2, 20};  // two taps 882 frames apart
    ASSERT_EQ(ParamsOf(filter)->SetParams(&taps), S_OK);
    const auto input = plugin_checks::Signal(format, 3000, 0.3);
    // Input samples smaller than the output buffers, and output buffers as large as the input's.
    const auto run = plugin_checks::RunGraph(filter.Get(), format, input, 700);
    ASSERT_EQ(run.connected, S_OK);
    ASSERT_EQ(run.ran, S_OK);
    EXPECT_EQ(run.code, EC_COMPLETE);
    EXPECT_EQ(run.ends, 1);
    const size_t align = format.BlockAlign(), bytes = format.BitsPerSample() / 8;
    // The output is the whole input plus a tail of 2 x 882 - 1 = 1763 frames.
    ASSERT_EQ(run.bytes.size(), input.size() + (2 * 882 - 1) * align);
    // Checks every seventh sample; the odd stride lands on both channels of a stereo stream in
    // turn.
    for (size_t i = 0; i < run.bytes.size() / bytes; i += 7) {
      // Reads one input or output sample as float. Positions before the start or past the end
      // count as silence, which lets the formula below run through the first frames and the tail
      // unchanged.
      const auto sample = [&](const std::vector<BYTE>& v, int64_t at) -> float {
        if (at < 0 || static_cast<size_t>(at) * bytes >= v.size()) return 0.0f;
        if (bytes == 2) {
          int16_t s;
          std::memcpy(&s, v.data() + at * 2, 2);
          return s;
        }
        float s;
        std::memcpy(&s, v.data() + at * 4, 4);
        return s;
      };
      // Positions count samples, not frames, so one interval is 882 times the channel count.
      const auto n = static_cast<int64_t>(i), step = static_cast<int64_t>(882 * format.Channels());
      const float y = 1.0f * sample(input, n) + 0.5f * sample(input, n - step) + 0.25f * sample(input, n - 2 * step);
      if (bytes == 2) {
        // The expected value is truncated toward zero but not clamped, so the signal must be quiet
        // enough for 1.75 times its peak to fit 16 bits.
        ASSERT_EQ(sample(run.bytes, n), std::trunc(y)) << i;
      } else {
        ASSERT_FLOAT_EQ(sample(run.bytes, n), y) << i;
      }
    }
    ASSERT_FALSE(run.records.empty());
    EXPECT_TRUE(run.records[0].timed);
    EXPECT_TRUE(run.records[0].discontinuity);
    EXPECT_EQ(run.records[0].length, static_cast<LONG>(700 * align));
  }
}

TEST_F(Delay, MatchesSoxEchoOverTheInput) {
  if (!effect_runs::HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::string in = vs::testing::TestPath("delay_in.wav"), out = vs::testing::TestPath("delay_out.wav");
  // The volume of 0.3 leaves headroom: with gains of 1 + 0.7 + 0.49 + 0.343 the sum peaks near
  // 0.76 of full scale, so clipping can't hide a difference.
  ASSERT_TRUE(effect_runs::Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "2", "whitenoise", "vol", "0.3"}));
  ASSERT_TRUE(effect_runs::Sox({in, out, "echo", "1", "1", "200", "0.7", "400", "0.49", "600", "0.343"}));
  const auto source = effect_runs::ReadWav(in);
  const auto theirs = Int16Of(effect_runs::ReadWav(out).data);
  auto filter = MakeFilter();  // "Default": 70, 49, 34.3 percent at 200 ms, dry 100
  const auto ours = Int16Of(plugin_checks::RunGraph(filter.Get(), Pcm16(2), source.data).bytes);
  // Counts 16-bit samples of both channels. The comparison stops where the input ends, so the two
  // tails need not be equally long.
  const size_t inputSamples = source.data.size() / 2;
  ASSERT_GE(ours.size(), inputSamples);
  ASSERT_GE(theirs.size(), inputSamples);
  int worst = 0;
  for (size_t i = 0; i < inputSamples; ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
  // One step of difference is allowed, as the two programs may round a sum differently.
  EXPECT_LE(worst, 1);
}

TEST_F(Delay, ClampsEveryFieldAsItsSetterSays) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each level meets its own limits: 200 becomes 100 and 60 becomes 51.2, while NaN, -1 and 0.05
  // all become the minimum of 0.1.
  const DelayParamBlock wild = {{200, nan, 60, -1, 0.05f}, -3, 0, 0};
  ASSERT_EQ(params->SetParams(&wild), S_OK);
  auto b = Get(filter);
  EXPECT_EQ(std::vector<float>(b.tapLevel, b.tapLevel + 5), (std::vector<float>{100, 0.1f, 51.2f, 0.1f, 0.1f}));
  EXPECT_EQ(b.dryLevel, 0);
  EXPECT_EQ(b.tapCount, 1u);
  EXPECT_EQ(b.tapInterval, 1);
  const struct {
    UINT count;
    int interval;
    UINT storedCount;
    int storedInterval;
  } cases[] = {{9, 2500, 5, 2000}, {static_cast<UINT>(-1), -7, 5, 1}, {1, 1, 1, 1}, {3, 750, 3, 750}};
  for (const auto& c : cases) {
    params->SetTapCount(c.count);
    params->SetTapInterval(c.interval);
    UINT count = 0;
    int interval = 0;
    params->GetTapCount(&count);
    params->GetTapInterval(&interval);
    EXPECT_EQ(count, c.storedCount) << c.count;
    EXPECT_EQ(interval, c.storedInterval) << c.interval;
  }
  // The single-field setters turn NaN into the maximum.
  params->SetTapLevel3(nan);
  params->SetDryLevel(nan);
  params->SetTapLevel5(1000);
  b = Get(filter);
  EXPECT_EQ(b.tapLevel[2], 51.2f);
  EXPECT_EQ(b.dryLevel, 100);
  EXPECT_EQ(b.tapLevel[4], 32.768f);

  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  // Saving with TRUE clears the dirty flag, so what follows shows which setters raise it again.
  SavedRecord(persist.Get(), TRUE);
  params->SetTapLevel4(-4);  // the stored 0.1
  // 3 is already stored from the last case above. Setting a value that is the same after clamping
  // leaves the flag clear.
  params->SetTapCount(3);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  params->SetTapLevel1(42);
  EXPECT_EQ(persist->IsDirty(), S_OK);
}

TEST_F(Delay, OffersSixPresetsThroughItsClamps) {
  auto filter = MakeFilter();
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  int count = 0;
  presets->GetPresetCount(&count);
  EXPECT_EQ(count, 6);
  const char16_t* names[] = {u"Default", u"1-tap", u"2-tap", u"3-tap", u"4-tap", u"5-tap"};
  const UINT taps[] = {3, 1, 2, 3, 4, 5};
  const int intervals[] = {200, 600, 300, 300, 200, 100};
  // Runs downwards so that preset 0 is applied last and its levels can be checked after the loop.
  for (int i = 5; i >= 0; --i) {
    WCHAR name[64];
    ASSERT_EQ(presets->GetPresetName(i, name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), names[i]);
    ASSERT_EQ(presets->ApplyPreset(i), S_OK);
    EXPECT_EQ(Get(filter).tapCount, taps[i]);
    EXPECT_EQ(Get(filter).tapInterval, intervals[i]);
  }
  const auto b = Get(filter);
  // The two levels beyond the three taps in use read as the minimum, 0.1.
  EXPECT_EQ(std::vector<float>(b.tapLevel, b.tapLevel + 5), (std::vector<float>{70, 49, 34.3f, 0.1f, 0.1f}));
  EXPECT_EQ(presets->ApplyPreset(6), E_INVALIDARG);
  EXPECT_EQ(presets->ApplyPreset(-1), E_INVALIDARG);
}

TEST_F(Delay, SavesItsFiftyTwoByteRecordAndRefusesTheReverbs) {
  auto filter = MakeFilter();
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  presets->ApplyPreset(5);
  auto other = MakeFilter();
  const auto [saved, again] = plugin_checks::RoundTrip(filter.Get(), other.Get());
  ASSERT_EQ(saved.size(), 52u);
  EXPECT_EQ(again, saved);
  // The last twelve bytes are three little-endian fields of four bytes each.
  const std::vector<BYTE> tail(saved.begin() + 40, saved.end());
  // dry 90.0f, 5 taps, 100 ms
  EXPECT_EQ(tail, (std::vector<BYTE>{0x00, 0x00, 0xB4, 0x42, 5, 0, 0, 0, 100, 0, 0, 0}));
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(other.As(&persist), S_OK);
  const GUID reverb = {0xE269936C, 0xCC2B, 0x4E95, {0x81, 0xCE, 0xD1, 0xF2, 0x52, 0x61, 0x16, 0x17}};
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(56, reverb)), E_FAIL);
  // This record has the right size, so the foreign identifier alone must get it refused.
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(52, reverb)), E_FAIL);
  // 100 ms came with the round trip, in place of the default 200; the refused records have left it
  // alone.
  EXPECT_EQ(Get(other).tapInterval, 100);
}

TEST_F(Delay, NotifiesFormatsAndLoads) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  WAVEFORMATEX wf{};
  EXPECT_EQ(params->GetMediaFormat(&wf, 0), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(plugin_checks::NotificationCodes(filter.Get(), [&](HWND w, int id) { return params->RegisterNotify(w, id); }),
            (std::vector<WORD>{0, 1, 100}));
  // Succeeds only after the notification run above has given the filter a format, so the order of
  // these checks matters.
  ASSERT_EQ(params->GetMediaFormat(&wf, 0), S_OK);
  EXPECT_EQ(wf.nSamplesPerSec, 44100u);
  plugin_checks::ExpectNotifyEntries([&](HWND w, int id) { return params->RegisterNotify(w, id); }, 2);
}

}  // namespace
