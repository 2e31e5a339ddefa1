// VsFxNoiseGate loaded from the program folder as the host loads it: the gate in a real graph, its
// parameters, presets and record, and its output buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "com/memory_stream.h"
#include "dshow/results.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/noise_gate_params.h"
#include "effects/noisegate/noise_gate_core.h"
#include "effects/tests/plugin_checks.h"
#include "testing/test_support.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// Filters are made on demand and not in SetUp, because some tests need two of them or a new one
// for every row.
class NoiseGate : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()) << plugin.Path(); }

  ComPtr<IBaseFilter> MakeFilter() {
    ComPtr<IBaseFilter> filter;
    // The fatal ASSERT macros need a function returning void, so the helpers that return a pointer
    // use EXPECT.
    EXPECT_EQ(plugin.Create(CLSID_NoiseGateFilter, &filter), S_OK);
    return filter;
  }
  static ComPtr<INoiseGateParams> ParamsOf(const ComPtr<IBaseFilter>& filter) {
    ComPtr<INoiseGateParams> params;
    EXPECT_EQ(filter.As(&params), S_OK);
    return params;
  }

  PluginLibrary plugin{"VsFxNoiseGate"};
};

// Loud and quiet stretches of 5000 frames take turns. Of a full scale of 32768, 12000 is about
// -8.7 dB and 150 about -46.8 dB, so a threshold of -30 dB lies between them.
std::vector<int16_t> TestSignal(size_t frames, int channels) {
  std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
  for (size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      // The second channel runs 3000 frames ahead: at frame 2000 it is already quiet, (2000 +
      // 3000) / 5000 = 1, while the first stays loud up to frame 5000. The channels thus change
      // level at different times.
      const bool loud = ((f + static_cast<size_t>(c) * 3000) / 5000) % 2 == 0;
      samples[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          static_cast<int16_t>((loud ? 12000 : 150) * std::sin(0.05 * static_cast<double>(f)));
    }
  }
  return samples;
}

TEST_F(NoiseGate, GatesAStreamInAGraphLikeItsCoreAndKeepsItsLength) {
  const auto samples = TestSignal(30000, 2);
  EffectGraph graph;
  Owned<HarnessSource> source;
  Owned<CapturingSink> sink;
  source->format = Pcm16(2);
  source->data = BytesOf(samples);
  source->chunkBytes = 4000;  // 1000 frames a sample
  auto gate = MakeFilter();
  auto params = ParamsOf(gate);
  // The attack is left at the filter's default of 1, which the core below is given explicitly; a
  // changed default would make the two outputs differ.
  ASSERT_EQ(params->SetThreshold(-30.0), S_OK);
  ASSERT_EQ(params->SetRelease(20), S_OK);
  ASSERT_EQ(graph.Chain({source.Filter(), gate.Get(), sink.Filter()}), S_OK);
  LONG code = 0;
  ASSERT_EQ(graph.RunToEnd(&code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(sink->EndsOfStream(), 1);
  const auto out = Int16Of(sink->Bytes());

  const WaveFormat format = Pcm16(2);
  // The expected samples come from the core itself, set up alike but fed all 30000 frames in one
  // call. The graph delivers 1000 frames at a time, so equal output also shows that block borders
  // leave no trace.
  NoiseGateCore core;
  core.SetInputFormat(&format);
  core.SetOutputFormat(&format);
  core.SetThreshold(-30.0);
  core.SetAttack(1);
  core.SetRelease(20);
  std::vector<int16_t> expected(samples.size());
  int written = 0;
  ASSERT_EQ(core.Process(reinterpret_cast<const BYTE*>(samples.data()), 30000, reinterpret_cast<BYTE*>(expected.data()),
                         30000, &written),
            S_OK);
  // The core may hold back frames whose gain is not settled, so written can be below 30000 until
  // the drain gives out the rest.
  core.SetDrain(true);
  int tail = 0;
  // The tail goes right behind the first part, at 4 bytes a frame for two 16-bit channels. S_FALSE
  // reports that nothing more will come.
  ASSERT_EQ(core.Process(nullptr, 0, reinterpret_cast<BYTE*>(expected.data()) + written * 4, 30000 - written, &tail), S_FALSE);
  ASSERT_EQ(written + tail, 30000);
  EXPECT_EQ(out, expected);
  // A gate that passed everything through would fail here, even if the core did the same.
  EXPECT_NE(out, samples);
  const auto records = sink->Records();
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(records[0].discontinuity);
}

TEST_F(NoiseGate, ClampsItsParametersAndFollowsTheDirtyRules) {
  auto gate = MakeFilter();
  auto params = ParamsOf(gate);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(gate.As(&persist), S_OK);
  NoiseGateParamBlock block{};
  ASSERT_EQ(params->GetParams(&block), S_OK);
  EXPECT_EQ(block.threshold, -20.0);
  EXPECT_EQ(block.attack, 1);
  EXPECT_EQ(block.release, 1);

  // Each field is clamped on its own and the call still succeeds: 5.0 becomes 0, 0 becomes 1 and
  // 9999 becomes 5000.
  const NoiseGateParamBlock wild = {5.0, 0, 9999};
  ASSERT_EQ(params->SetParams(&wild), S_OK);
  params->GetParams(&block);
  EXPECT_EQ(block.threshold, 0.0);
  EXPECT_EQ(block.attack, 1);
  EXPECT_EQ(block.release, 5000);

  // The rows go through the single setters, which clamp like SetParams; a NaN threshold is stored
  // as -90. The exact comparison holds because -45.5 has an exact binary form.
  struct Case {
    double threshold;
    int attack;
    int release;
    NoiseGateParamBlock stored;
  } cases[] = {
      {-91.0, 501, 0, {-90.0, 500, 1}},
      {std::nan(""), -5, 5001, {-90.0, 1, 5000}},
      {-45.5, 250, 2500, {-45.5, 250, 2500}},
  };
  for (const auto& c : cases) {
    params->SetThreshold(c.threshold);
    params->SetAttack(c.attack);
    params->SetRelease(c.release);
    double t = 0;
    int a = 0, r = 0;
    params->GetThreshold(&t);
    params->GetAttack(&a);
    params->GetRelease(&r);
    EXPECT_EQ(t, c.stored.threshold);
    EXPECT_EQ(a, c.stored.attack);
    EXPECT_EQ(r, c.stored.release);
  }

  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  // TRUE asks Save to clear the dirty flag. What is saved are the last row's values, -45.5, 250
  // and 2500, so the two setters below store what is already there and leave the flag clear.
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  params->SetAttack(250);  // the stored value
  params->SetThreshold(-45.5);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  params->GetParams(&block);
  params->SetParams(&block);  // the same values still mark it
  EXPECT_EQ(persist->IsDirty(), S_OK);
  persist->Save(stream.Get(), TRUE);
  // After the second save the flag is clear again, and 2501 against the stored 2500 is a real
  // change, so a single setter marks it.
  params->SetRelease(2501);
  EXPECT_EQ(persist->IsDirty(), S_OK);

  // None of the filter's pins is connected, so there is no format to report.
  WAVEFORMATEX wf{};
  EXPECT_EQ(params->GetMediaFormat(0, &wf), VFW_E_NOT_CONNECTED);
}

TEST_F(NoiseGate, OffersFivePresets) {
  auto gate = MakeFilter();
  auto params = ParamsOf(gate);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(gate.As(&presets), S_OK);
  int count = 0;
  ASSERT_EQ(presets->GetPresetCount(&count), S_OK);
  EXPECT_EQ(count, 5);
  const struct {
    const char16_t* name;
    NoiseGateParamBlock block;
  } expected[] = {
      {u"Default", {-20, 1, 1}},
      {u"High Noise (Soft Attack)", {-37, 200, 500}},
      {u"High Noise (Hard Attack)", {-37, 1, 30}},
      {u"Low Noise (Soft Attack)", {-60, 200, 500}},
      {u"Low Noise (Hard Attack)", {-60, 1, 30}},
  };
  // The presets are applied from the last to the first. A new filter already holds the values of
  // "Default", so applied first it would match without storing anything; here it has to replace
  // -37, 1 and 30.
  for (int i = 4; i >= 0; --i) {
    WCHAR name[64];
    ASSERT_EQ(presets->GetPresetName(i, name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), expected[i].name);
    ASSERT_EQ(presets->ApplyPreset(i), S_OK);
    NoiseGateParamBlock block{};
    params->GetParams(&block);
    EXPECT_EQ(block.threshold, expected[i].block.threshold) << i;
    EXPECT_EQ(block.attack, expected[i].block.attack) << i;
    EXPECT_EQ(block.release, expected[i].block.release) << i;
  }
  // Both neighbours of the valid range 0 to 4 are refused.
  EXPECT_EQ(presets->ApplyPreset(5), E_INVALIDARG);
  EXPECT_EQ(presets->ApplyPreset(-1), E_INVALIDARG);
}

TEST_F(NoiseGate, SavesItsThirtySixByteRecordAndRefusesAForeignOne) {
  auto gate = MakeFilter();
  auto params = ParamsOf(gate);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(gate.As(&persist), S_OK);
  const NoiseGateParamBlock block = {-37.0, 200, 500};
  params->SetParams(&block);
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  // The buffer is 4 bytes longer than the record, so a record that had grown would show in the
  // count read.
  std::vector<BYTE> record(40);
  LARGE_INTEGER zero{};
  // Saving leaves the stream position behind the record, so it is taken back to the start before
  // each reading.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(record.data(), 40, &read);
  ASSERT_EQ(read, 36u);
  record.resize(36);
  const std::vector<BYTE> golden = {0x24, 0x00, 0x00, 0x00, 0x68, 0xF1, 0x1A, 0x2A, 0xEA, 0x57, 0x08, 0x4D,
                                    0x9A, 0xC0, 0x79, 0xEC, 0x6F, 0x29, 0xDA, 0xB1, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x80, 0x42, 0xC0, 0xC8, 0x00, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00};
  // The comparison is byte for byte: a changed field order or width fails here even if Load were
  // changed along with Save.
  EXPECT_EQ(record, golden);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 36u);

  // A second filter starts from the defaults -20, 1 and 1, so the values found in it can only have
  // come from the record.
  auto other = MakeFilter();
  ComPtr<IPersistStream> otherPersist;
  ASSERT_EQ(other.As(&otherPersist), S_OK);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(otherPersist->Load(stream.Get()), S_OK);
  NoiseGateParamBlock loaded{};
  ParamsOf(other)->GetParams(&loaded);
  EXPECT_EQ(loaded.threshold, -37.0);
  EXPECT_EQ(loaded.attack, 200);
  EXPECT_EQ(loaded.release, 500);

  // A 60-byte record of another effect leaves the parameters as they are.
  std::vector<BYTE> foreign(60, 0);
  foreign[0] = 60;
  ComPtr<IStream> foreignStream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, foreignStream.ReleaseAndGetAddressOf()), S_OK);
  foreignStream->Write(foreign.data(), 60, nullptr);
  foreignStream->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(otherPersist->Load(foreignStream.Get()), E_FAIL);
  ParamsOf(other)->GetParams(&loaded);
  EXPECT_EQ(loaded.release, 500);
}

TEST_F(NoiseGate, AsksForOutputBuffersFourTimesTheInputsAndRefusesUnder512Bytes) {
  // The output buffer is four times the input's: 128 bytes give exactly 512 and connect, while 124
  // give 496 and are refused. 4410 give 17640, well above the limit.
  for (const auto& [inputBytes, connects] : {std::pair{4410L, true}, {128L, true}, {124L, false}}) {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = Pcm16(1);
    source->data.assign(20000, 0);
    source->chunkBytes = source->bufferBytes = inputBytes;
    auto gate = MakeFilter();
    // The input side is connected first, since the output buffers are sized from it. The sink is
    // joined in a separate step because in the last row that connection has to fail without ending
    // the test.
    ASSERT_EQ(graph.Chain({source.Filter(), gate.Get()}), S_OK);
    ASSERT_EQ(graph.Add(sink.Filter(), u"sink"), S_OK);
    const HRESULT hr = graph.Connect(gate.Get(), sink.Filter());
    EXPECT_EQ(SUCCEEDED(hr), connects) << inputBytes;
    if (!connects) continue;
    // The allocator in use is asked of the pin connected to the gate's output, so the size checked
    // is the one agreed on and not merely the one requested.
    auto pin = FirstPin(gate.Get(), PINDIR_OUTPUT);
    ComPtr<IPin> peer;
    ASSERT_EQ(pin->ConnectedTo(peer.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IMemInputPin> input;
    ASSERT_EQ(peer.As(&input), S_OK);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(input->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(allocator->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cbBuffer, 4 * inputBytes);
  }
}

// The exact samples of the gate over passages that open and close it, 16-bit and float, in blocks
// that leave runs open across them: any change to its arithmetic or order shows here.
TEST_F(NoiseGate, GivesTheRecordedSamples) {
  // The first two rows have the same settings and differ only in sample format, so a failure in
  // just one of them points to that format's path.
  const struct {
    WaveFormat format;
    NoiseGateParamBlock block;
    uint64_t digest;
  } cases[] = {
      {Pcm16(2), {-40.0, 1, 30}, 0x5f274957e8424b7ull},
      {Float32(2), {-40.0, 1, 30}, 0x56643923b6b76497ull},
      {Pcm16(1), {-20.0, 40, 300}, 0x5eb1d6b31b806db6ull},
      {Float32(6), {-50.0, 5, 800}, 0x77374329022207bull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plugin_checks::Describe(c.format));
    auto gate = MakeFilter();
    ASSERT_EQ(ParamsOf(gate)->SetParams(&c.block), S_OK);
    const auto input = plugin_checks::Passages(c.format, 60000, 7000);
    const auto run = plugin_checks::RunGraph(gate.Get(), c.format, input, 3000);
    // The length is compared before the digest, so a lost tail is reported as such.
    ASSERT_EQ(run.bytes.size(), input.size());
    EXPECT_NE(run.bytes, input);
    // A mismatch prints the digest found in hexadecimal, the notation of the table above.
    EXPECT_EQ(plugin_checks::Fingerprint(run.bytes), c.digest) << std::hex << plugin_checks::Fingerprint(run.bytes);
  }
}

}  // namespace
