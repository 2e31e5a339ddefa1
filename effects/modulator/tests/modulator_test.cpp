// VsFxModulator loaded from the program folder: in place in a real graph on every format and type,
// its direct-processing interface, clamps, presets, record and notifications.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/interfaces/effect_direct_process.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/modulator_params.h"
#include "effects/modulator/modulator_processor.h"
#include "effects/tests/plugin_checks.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// Adds to the shared plugin fixture a way to read the whole record from a filter in one call.
class Modulator : public plugin_checks::PluginFixture<IModulatorParams> {
 protected:
  Modulator() : PluginFixture("VsFxModulator", CLSID_ModulatorFilter) {}
  static ModulatorParamBlock Get(const ComPtr<IBaseFilter>& filter) {
    ModulatorParamBlock b{};
    ParamsOf(filter)->GetParams(&b);
    return b;
  }
};

TEST_F(Modulator, ModulatesEveryFormatInPlaceLikeItsCoresWithoutATail) {
  // Each row is frequency, depth, type and wave: a sawtooth tremolo, a sine ring modulator and a
  // sine vibrato at a third of full depth, so both cores are run.
  const ModulatorParamBlock settings[] = {{6666, 10000, 0, 2}, {5000, 10000, 1, 0}, {1428, 3333, 2, 0}};
  for (const auto& b : settings) {
    for (const WaveFormat& format : plugin_checks::AllFormats()) {
      SCOPED_TRACE(plugin_checks::Describe(format) + " type " + std::to_string(b.type));
      auto filter = MakeFilter();
      ParamsOf(filter)->SetParams(&b);
      const auto input = plugin_checks::Signal(format, 4000);
      const auto run = plugin_checks::RunGraph(filter.Get(), format, input, 600);
      ASSERT_EQ(run.ran, S_OK);
      EXPECT_EQ(run.code, EC_COMPLETE);
      EXPECT_EQ(run.ends, 1);
      // A second processor, set up outside the graph with the same format and record, supplies the
      // expected bytes. The order matters: the formats before Prepare, which reads them, and Apply
      // before Process.
      ModulatorProcessor processor;
      processor.SetInputFormat(&format);
      processor.SetOutputFormat(&format);
      ASSERT_EQ(processor.Prepare(), S_OK);
      processor.Apply(b);
      // A copy, because Process overwrites what it is given and the input is needed again below.
      auto expected = input;
      processor.Process(expected.data(), 4000);
      // Comparing whole vectors checks the length too, so extra bytes after the input's end would
      // fail here.
      EXPECT_EQ(run.bytes, expected);
      // Guards against a match in which neither side changed anything.
      EXPECT_NE(run.bytes, input);
      // Stops here when nothing was delivered, since the next lines index the first record.
      ASSERT_FALSE(run.records.empty());
      EXPECT_TRUE(run.records[0].timed);
      EXPECT_TRUE(run.records[0].discontinuity);
    }
  }
}

TEST_F(Modulator, DepthZeroLeavesSixteenBitAudioAsItWas) {
  for (int type : {0, 1, 2}) {
    auto filter = MakeFilter();
    // With depth 0 the amplitude gain is (w - 0.5) x 0 + 1 = 1 whatever the wave, and the vibrato
    // passes samples through. Dividing by 32768 and multiplying back is exact in float for 16-bit
    // values, so the bytes must be identical.
    const ModulatorParamBlock b = {3000, 0, type, 1};
    ParamsOf(filter)->SetParams(&b);
    const auto input = plugin_checks::Signal(Pcm16(2), 3000);
    EXPECT_EQ(plugin_checks::RunGraph(filter.Get(), Pcm16(2), input).bytes, input) << type;
  }
}

TEST_F(Modulator, ProcessesPlainFloatBuffersDirectly) {
  auto filter = MakeFilter();
  const ModulatorParamBlock b = {0, 10000, 0, 0};  // tremolo at 1 Hz, full depth
  ParamsOf(filter)->SetParams(&b);
  ComPtr<IEffectDirectProcess> direct;
  ASSERT_EQ(filter.As(&direct), S_OK);
  ASSERT_EQ(direct->Begin(1, 44100), S_OK);
  WAVEFORMATEX wf{};
  ASSERT_EQ(ParamsOf(filter)->GetMediaFormat(&wf), S_OK);
  // Format tag 3 is IEEE float; one channel of 4 bytes makes the block 4 bytes and the rate 44100
  // x 4 bytes a second.
  EXPECT_EQ(wf.wFormatTag, 3);
  EXPECT_EQ(wf.nBlockAlign, 4);
  EXPECT_EQ(wf.nAvgBytesPerSec, 44100u * 4);
  // A constant 1 at the input makes the output the gain itself, and 44100 samples are exactly one
  // cycle at 1 Hz.
  std::vector<float> buffer(44100, 1.0f);
  ASSERT_EQ(direct->Process(buffer.data(), 44100, 0, 0), S_OK);
  EXPECT_FLOAT_EQ(buffer[0], 0.5f);               // sine at 0: 1 - depth / 2
  EXPECT_NEAR(buffer[33075], 0.0f, 1e-6);         // three quarters in: silent once a cycle
  // A quarter of the way in, 11025 x 1024 / 44100 is table entry 256, the sine's top, so the gain
  // is (1 - 0.5) x 1 + 0.5 short of nothing: it reaches 1.
  EXPECT_NEAR(buffer[11025], 1.0f, 1e-6);
  // Starts at -1 so that the 0 below must have been written by the call.
  int tail = -1;
  EXPECT_EQ(direct->GetTailLength(100, &tail), S_FALSE);
  EXPECT_EQ(tail, 0);
  EXPECT_EQ(direct->IsChanged(), S_FALSE);
  // A setter only marks the change as waiting. ApplyChanges takes it up and answers S_OK once,
  // then S_FALSE when nothing is left to take.
  ParamsOf(filter)->SetModulationDepth(0);
  EXPECT_EQ(direct->IsChanged(), S_OK);
  EXPECT_EQ(direct->ApplyChanges(0, 0, 0), S_OK);
  std::vector<float> plain(10, 0.3f);
  ASSERT_EQ(direct->Process(plain.data(), 10, 0, 0), S_OK);
  EXPECT_EQ(plain, std::vector<float>(10, 0.3f));
  EXPECT_EQ(direct->ApplyChanges(0, 0, 0), S_FALSE);
  EXPECT_EQ(direct->Process(plain.data(), 10, 1, 0), S_FALSE);
  EXPECT_EQ(direct->End(), S_OK);
}

TEST_F(Modulator, ClampsPresetsAndItsThirtySixByteRecord) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  auto b = Get(filter);
  EXPECT_EQ(std::vector<int>({b.frequency, b.depth, b.type, b.wave}), std::vector<int>({5000, 10000, 1, 0}));
  // Each field is outside its range, some above and some below: 12000 drops to 10000, -4 rises to
  // 0, type 5 drops to 2 and wave -1 rises to 0.
  const ModulatorParamBlock wild = {12000, -4, 5, -1};
  params->SetParams(&wild);
  b = Get(filter);
  EXPECT_EQ(std::vector<int>({b.frequency, b.depth, b.type, b.wave}), std::vector<int>({10000, 0, 2, 0}));
  // The single setters keep to the same limits as the whole record.
  params->SetModulatorWave(9);
  params->SetModulationDepth(20000);
  b = Get(filter);
  EXPECT_EQ(b.wave, 3);
  EXPECT_EQ(b.depth, 10000);

  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  int count = 0;
  presets->GetPresetCount(&count);
  EXPECT_EQ(count, 10);
  WCHAR name[64];
  ASSERT_EQ(presets->GetPresetName(3, name, 64), S_OK);
  EXPECT_EQ(std::u16string(name), u"Tremolo, Strong");
  ASSERT_EQ(presets->GetPresetName(9, name, 64), S_OK);
  EXPECT_EQ(std::u16string(name), u"Vibrato, Strong");
  ASSERT_EQ(presets->ApplyPreset(9), S_OK);
  b = Get(filter);
  EXPECT_EQ(std::vector<int>({b.frequency, b.depth, b.type, b.wave}), std::vector<int>({6666, 10000, 2, 3}));
  // Ten presets are numbered 0 to 9, so 10 is the first index past the end.
  EXPECT_EQ(presets->ApplyPreset(10), E_INVALIDARG);
  EXPECT_EQ(presets->ApplyPreset(-1), E_INVALIDARG);

  auto other = MakeFilter();
  const auto [saved, again] = plugin_checks::RoundTrip(filter.Get(), other.Get());
  ASSERT_EQ(saved.size(), 36u);
  EXPECT_EQ(again, saved);
  // The last 16 of the 36 bytes are four little-endian 32-bit fields: 0x1A0A is 6666, 0x2710 is
  // 10000, then type 2 and wave 3.
  EXPECT_EQ(std::vector<BYTE>(saved.begin() + 20, saved.end()),
            (std::vector<BYTE>{0x0A, 0x1A, 0, 0, 0x10, 0x27, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(other.As(&persist), S_OK);
  const GUID delay = {0xF56A5B15, 0x32AB, 0x4487, {0x81, 0xF2, 0x6B, 0x5A, 0x99, 0xFB, 0x64, 0xC1}};
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(52, delay)), E_FAIL);
  // A refused record must leave the settings loaded before it in place.
  EXPECT_EQ(Get(other).frequency, 6666);
}

TEST_F(Modulator, NotifiesFormatsAndLoads) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  WAVEFORMATEX wf{};
  // There is no format to report until the filter is connected, so this check has to come before
  // the notification run, after which the format is available.
  EXPECT_EQ(params->GetMediaFormat(&wf), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(plugin_checks::NotificationCodes(filter.Get(), [&](HWND w, int id) { return params->RegisterNotify(w, id); }),
            (std::vector<WORD>{0, 1, 100}));
  ASSERT_EQ(params->GetMediaFormat(&wf), S_OK);
  EXPECT_EQ(wf.nChannels, 2);
  plugin_checks::ExpectNotifyEntries([&](HWND w, int id) { return params->RegisterNotify(w, id); }, 2);
}

}  // namespace
