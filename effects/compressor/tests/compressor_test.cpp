// VsFxCompressor loaded from the program folder as the host loads it: the processor in a real graph
// on every format, its clamps and dirty rules, presets, record, notifications and output buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/compressor/dynamics_processor.h"
#include "effects/interfaces/compressor_params.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/tests/plugin_checks.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

class Compressor : public plugin_checks::PluginFixture<ICompressorParams> {
 protected:
  Compressor() : PluginFixture("VsFxCompressor", CLSID_CompressorFilter) {}
  // Reads back through the getters, so a comparison sees what the filter stored after clamping and
  // not what the test passed in.
  static CompressorParamBlock Values(ICompressorParams* p) {
    CompressorParamBlock b{};
    p->GetThreshold(&b.threshold);
    p->GetRatio(&b.ratio);
    p->GetGain(&b.gain);
    p->GetAttack(&b.attack);
    p->GetRelease(&b.release);
    return b;
  }
};

// The processor fed as the plug-in feeds it: blocks of `chunk` frames, then one drain.
std::vector<BYTE> ThroughCore(const WaveFormat& format, const std::vector<BYTE>& input, int chunk, const CompressorParamBlock& p) {
  DynamicsProcessor core;
  core.SetInputFormat(&format);
  core.SetOutputFormat(&format);
  const size_t align = format.BlockAlign();
  const int frames = static_cast<int>(input.size() / align);
  // The drain gets room for 400 frames beyond the input's length, well over the 191 the look-ahead
  // can hold back, so it can empty the core in one call.
  std::vector<BYTE> out(input.size() + 400 * align);
  int written = 0;
  // The bound is inclusive because the pass at `frames` is the drain: 20000 frames in chunks of
  // 1000 make twenty blocks and then one drain. `chunk` has to divide the frame count for `at` to
  // land there.
  for (int at = 0; at <= frames; at += chunk) {
    const bool drain = at == frames;
    const int n = drain ? 0 : std::min(chunk, frames - at);
    core.SetThreshold(p.threshold);
    core.SetRatio(p.ratio);
    core.SetGain(p.gain);
    core.SetDrain(drain);
    // The parameter block holds milliseconds and the core takes seconds: an attack of 17 goes in
    // as 0.017.
    core.SetAttack(p.attack / 1000);
    core.SetRelease(p.release / 1000);
    // On entry w is the room offered and on return the frames written. The first block gives back
    // fewer than n because of the look-ahead, so the output position advances by w and drifts
    // behind `at` until the drain catches it up.
    int w = drain ? 400 : n;
    core.Process(input.data() + static_cast<size_t>(at) * align, n, out.data() + static_cast<size_t>(written) * align, &w);
    written += w;
    if (drain) break;
  }
  out.resize(static_cast<size_t>(written) * align);
  return out;
}

// Runs one signal twice, through the plug-in in a graph and through the bare core, and asks for
// identical bytes. A difference points at the plug-in's buffering, parameter passing or drain
// rather than at the arithmetic, which both routes share.
TEST_F(Compressor, CompressesEveryFormatInAGraphLikeItsCoreAndKeepsTheLength) {
  for (const WaveFormat& format : plugin_checks::AllFormats()) {
    SCOPED_TRACE(plugin_checks::Describe(format));
    auto filter = MakeFilter();
    ComPtr<IEffectPresets> presets;
    ASSERT_EQ(filter.As(&presets), S_OK);
    ASSERT_EQ(presets->ApplyPreset(3), S_OK);  // 4:1 at -22 dB, 500 ms release: a 44-frame look-ahead
    const auto input = plugin_checks::Signal(format, 20000, 0.9);
    const auto run = plugin_checks::RunGraph(filter.Get(), format, input, 1000);
    ASSERT_EQ(run.connected, S_OK);
    ASSERT_EQ(run.ran, S_OK);
    EXPECT_EQ(run.code, EC_COMPLETE);
    EXPECT_EQ(run.ends, 1);
    ASSERT_EQ(run.bytes.size(), input.size());
    // The five numbers are preset 3 written out as threshold, ratio, gain, attack and release, so
    // they must change together with the preset. The chunk matches the graph's 1000 as well,
    // because the core sees its parameters and its first block in those units.
    EXPECT_EQ(run.bytes, ThroughCore(format, input, 1000, {-22, 4, 3, 17, 500}));
    // Guards against both routes passing the signal through untouched, which the comparison above
    // would accept.
    EXPECT_NE(run.bytes, input);
    ASSERT_FALSE(run.records.empty());
    const auto& first = run.records[0];
    EXPECT_TRUE(first.timed);
    EXPECT_EQ(first.start, 0);
    EXPECT_TRUE(first.discontinuity);
    // At 44100 Hz the 1 ms limit is 44.1 frames, cut to 44; half the release, 250 ms, and the
    // block's 999 frames are both larger. The first block therefore yields 956 frames, 3824 bytes
    // in 16-bit stereo, while its start time stays 0.
    EXPECT_EQ(first.length, static_cast<LONG>(1000 - 44) * format.BlockAlign());
    EXPECT_FALSE(run.records[1].discontinuity);
  }
}

TEST_F(Compressor, StartsAtDefaultDirtyAndClampsEveryValueNaNToItsLowerBound) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  const auto fresh = Values(params.Get());
  EXPECT_EQ(fresh.threshold, 0);
  EXPECT_EQ(fresh.ratio, 1);
  EXPECT_EQ(fresh.gain, 0);
  EXPECT_EQ(fresh.attack, 0);
  EXPECT_EQ(fresh.release, 0);
  EXPECT_EQ(persist->IsDirty(), S_OK) << "preset 0 marks a new filter dirty";

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each input goes to all five setters, so one row probes five ranges: threshold -60 to 0, ratio
  // 1 to 20, gain -6 to 6, attack 0 to 1000 and release 0 to 3000. For 25 the threshold stops at
  // 0, the ratio at 20 and the gain at 6, while both times keep 25.
  const struct {
    double in;
    double threshold, ratio, gain, attack, release;  // what each setter stores for `in`
  } cases[] = {
      {-75, -60, 1, -6, 0, 0},       {0.5, 0, 1, 0.5, 0.5, 0.5},   {25, 0, 20, 6, 25, 25},
      {5000, 0, 20, 6, 1000, 3000},  {nan, -60, 1, -6, 0, 0},      {-10, -10, 1, -6, 0, 0},
  };
  for (const auto& c : cases) {
    params->SetThreshold(c.in);
    params->SetRatio(c.in);
    params->SetGain(c.in);
    params->SetAttack(c.in);
    params->SetRelease(c.in);
    const auto v = Values(params.Get());
    // NaN compares unequal even to itself, so a setter that let it through would fail here
    // whatever the table expected.
    EXPECT_EQ(v.threshold, c.threshold) << c.in;
    EXPECT_EQ(v.ratio, c.ratio) << c.in;
    EXPECT_EQ(v.gain, c.gain) << c.in;
    EXPECT_EQ(v.attack, c.attack) << c.in;
    EXPECT_EQ(v.release, c.release) << c.in;
  }

  // Setting what is stored leaves the flag; a different value sets it.
  SavedRecord(persist.Get(), TRUE);
  // The save has to clear the flag raised by the setters above; without that the next checks could
  // not tell an ignored set from an old change.
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // -10 is what the table's last row left stored, as is the ratio of 1 used next. A new last row
  // has to keep both or these calls become real changes.
  params->SetThreshold(-10);
  params->SetRatio(0.2);  // clamps to the stored 1
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  params->SetRelease(300);
  EXPECT_EQ(persist->IsDirty(), S_OK);
}

TEST_F(Compressor, OffersSevenPresets) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  int count = 0;
  ASSERT_EQ(presets->GetPresetCount(&count), S_OK);
  EXPECT_EQ(count, 7);
  const struct {
    const char16_t* name;
    CompressorParamBlock values;
  } expected[] = {
      {u"Default", {0, 1, 0, 0, 0}},           {u"2:1 Compressor", {-19, 2, 3, 12, 300}},
      {u"3:1 Compressor", {-17, 3, 3, 14, 300}}, {u"4:1 Compressor", {-22, 4, 3, 17, 500}},
      {u"  -3dB Limiter", {-3, 20, 0, 1, 50}},   {u"  -6dB Limiter", {-6, 20, 0, 2, 50}},
      {u"-12dB Limiter", {-12, 20, 0, 3, 50}},
  };
  // Counting down ends on Default, which must then replace the 2:1 compressor's values. Counting
  // up would begin with it on a new filter that already holds those values, and prove nothing.
  for (int i = 6; i >= 0; --i) {
    WCHAR name[64];
    ASSERT_EQ(presets->GetPresetName(i, name, 64), S_OK);
    // The names are compared with their leading spaces, which belong to the text.
    EXPECT_EQ(std::u16string(name), expected[i].name);
    ASSERT_EQ(presets->ApplyPreset(i), S_OK);
    const auto v = Values(params.Get());
    const auto& e = expected[i].values;
    // Comparing the five values as one vector prints the whole preset on a failure.
    EXPECT_EQ(std::vector<double>({v.threshold, v.ratio, v.gain, v.attack, v.release}),
              std::vector<double>({e.threshold, e.ratio, e.gain, e.attack, e.release}))
        << i;
  }
  // Valid indices run from 0 to 6, so these are the nearest ones outside at either end.
  EXPECT_EQ(presets->ApplyPreset(7), E_INVALIDARG);
  EXPECT_EQ(presets->ApplyPreset(-1), E_INVALIDARG);
}

TEST_F(Compressor, SavesItsSixtyByteRecordAndRefusesOthers) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  params->SetThreshold(-19.5);
  params->SetRatio(2);
  params->SetGain(3);
  params->SetAttack(12);
  params->SetRelease(300);
  auto other = MakeFilter();
  const auto [saved, again] = plugin_checks::RoundTrip(filter.Get(), other.Get());
  // The size is 4 bytes of length, 16 of IID and five doubles: 4 + 16 + 40 = 60. The threshold
  // lies at offset 20, the ratio at 28 and the release at 52, so reordering the fields would break
  // records already saved.
  ASSERT_EQ(saved.size(), 60u);
  EXPECT_EQ(again, saved);
  // The record opens with its own length; this checks the low byte, which comes first in
  // little-endian order.
  EXPECT_EQ(saved[0], 60);
  EXPECT_EQ(std::memcmp(saved.data() + 4, &IID_ICompressorParams, 16), 0);
  double threshold = 0;
  std::memcpy(&threshold, saved.data() + 20, 8);
  EXPECT_EQ(threshold, -19.5);
  double release = 0;
  std::memcpy(&release, saved.data() + 52, 8);
  EXPECT_EQ(release, 300);
  EXPECT_EQ(Values(ParamsOf(other).Get()).attack, 12);

  ComPtr<IPersistStream> persist;
  ASSERT_EQ(other.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 60u);
  // A noise gate's 36-byte record, a 60-byte one of another IID, and one cut short.
  const GUID foreign = {0x2A1AF168, 0x57EA, 0x4D08, {0x9A, 0xC0, 0x79, 0xEC, 0x6F, 0x29, 0xDA, 0xB1}};
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(36, foreign)), E_FAIL);
  // Here the length is right and the IID alone is foreign, so the loader cannot rely on the size
  // to tell records apart.
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(60, foreign)), E_FAIL);
  // The stream ends 20 bytes early. Any result but S_OK will do, since the exact code is not part
  // of the contract.
  EXPECT_NE(LoadRecord(persist.Get(), std::vector<BYTE>(saved.begin(), saved.begin() + 40)), S_OK);
  // The three refused loads must leave the values of the earlier round trip in place.
  EXPECT_EQ(Values(ParamsOf(other).Get()).threshold, -19.5);

  // A stored release of 5000 and a NaN ratio load clamped.
  auto wild = saved;
  const double big = 5000, nan = std::numeric_limits<double>::quiet_NaN();
  // Offset 52 is the release and 28 the ratio. Loading has to apply the setters' limits, giving
  // 3000 for the release and the lower bound 1 for the NaN.
  std::memcpy(wild.data() + 52, &big, 8);
  std::memcpy(wild.data() + 28, &nan, 8);
  ASSERT_EQ(LoadRecord(persist.Get(), wild), S_OK);
  EXPECT_EQ(Values(ParamsOf(other).Get()).release, 3000);
  EXPECT_EQ(Values(ParamsOf(other).Get()).ratio, 1);
}

TEST_F(Compressor, NotifiesFormatsAndLoadsAndAnswersItsFormatsOnceConnected) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  WAVEFORMATEX wf{};
  EXPECT_EQ(params->GetMediaFormat(0, &wf), VFW_E_NOT_CONNECTED);
  // This call also leaves the filter connected: the same GetMediaFormat that failed just before it
  // succeeds afterwards, so the order of these steps matters.
  const auto codes = plugin_checks::NotificationCodes(filter.Get(), [&](HWND w, int id) { return params->RegisterNotify(w, id); });
  EXPECT_EQ(codes, (std::vector<WORD>{0, 1, 100}));
  for (int which : {0, 1}) {
    ASSERT_EQ(params->GetMediaFormat(which, &wf), S_OK);
    EXPECT_EQ(wf.nChannels, 2);
    EXPECT_EQ(wf.wBitsPerSample, 16);
  }
  // An index past 1 gets the not-connected code even though both pins now have a format.
  EXPECT_EQ(params->GetMediaFormat(2, &wf), VFW_E_NOT_CONNECTED);
  plugin_checks::ExpectNotifyEntries([&](HWND w, int id) { return params->RegisterNotify(w, id); }, 2);
}

TEST_F(Compressor, AsksForOutputBuffersFourTimesTheInputsAndRefusesUnder512Bytes) {
  // Four times the input gives 17640, 512 and 504 bytes: 128 lands exactly on the 512 minimum and
  // is accepted, while 126 falls just under it. All three sizes are whole 2-byte mono frames, so
  // alignment is not what decides.
  for (const auto& [inputBytes, connects] : {std::pair{4410L, true}, {128L, true}, {126L, false}}) {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = Pcm16(1);
    source->data.assign(20000, 0);
    source->chunkBytes = source->bufferBytes = inputBytes;
    auto filter = MakeFilter();
    ASSERT_EQ(graph.Chain({source.Filter(), filter.Get()}), S_OK);
    ASSERT_EQ(graph.Add(sink.Filter(), u"sink"), S_OK);
    // The input side is connected first because the output buffer is sized from it. The refusal is
    // therefore expected at this second connection and not in Chain.
    const HRESULT hr = graph.Connect(filter.Get(), sink.Filter());
    EXPECT_EQ(SUCCEEDED(hr), connects) << inputBytes;
    if (!connects) continue;
    ComPtr<IPin> peer;
    // The agreed buffer size is read from the allocator of the sink's input pin, reached through
    // the filter's output pin.
    ASSERT_EQ(FirstPin(filter.Get(), PINDIR_OUTPUT)->ConnectedTo(peer.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IMemInputPin> input;
    ASSERT_EQ(peer.As(&input), S_OK);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(input->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(allocator->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cbBuffer, 4 * inputBytes);
  }
}

TEST_F(Compressor, RefusesOtherMediaTypes) {
  WaveFormat eightBit;
  eightBit.SetPcm(44100, 8, 2);
  // Three channels are refused although that is below the core's limit of six. The 8-bit format is
  // plain stereo at 44100 Hz, leaving its sample size as the reason.
  for (const WaveFormat& bad : {Pcm16(3), Pcm16(8), eightBit}) {
    auto filter = MakeFilter();
    EffectGraph graph;
    Owned<HarnessSource> source;
    source->format = bad;
    source->data.assign(4096, 0);
    ASSERT_EQ(graph.Add(source.Filter(), u"source"), S_OK);
    ASSERT_EQ(graph.Add(filter.Get(), u"compressor"), S_OK);
    EXPECT_TRUE(FAILED(graph.Connect(source.Filter(), filter.Get())));
  }
}

// The exact samples over loud and quiet passages, 16-bit and float, as a compressor and as a
// limiter with make-up gain: any change to the arithmetic or its order shows here.
TEST_F(Compressor, GivesTheRecordedSamples) {
  // Each digest belongs to its format and parameters and also to the generated input and the block
  // size used below; changing any of them calls for new digests.
  const struct {
    WaveFormat format;
    CompressorParamBlock block;  // threshold, ratio, gain, attack ms, release ms
    uint64_t digest;
  } cases[] = {
      {Pcm16(2), {-20, 2, 0, 10, 300}, 0xb9108317708455c5ull},
      {Float32(2), {-20, 2, 0, 10, 300}, 0x3f89f9e21ebe5bc9ull},
      {Pcm16(1), {-6, 20, 4, 1, 50}, 0x99b126f2d7f90763ull},
      {Float32(6), {-30, 4, 6, 30, 1000}, 0x343c0fcd15bea33dull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plugin_checks::Describe(c.format) + ", ratio " + std::to_string(c.block.ratio));
    auto filter = MakeFilter();
    auto params = ParamsOf(filter);
    params->SetThreshold(c.block.threshold);
    params->SetRatio(c.block.ratio);
    params->SetGain(c.block.gain);
    params->SetAttack(c.block.attack);
    params->SetRelease(c.block.release);
    const auto input = plugin_checks::Passages(c.format, 60000, 7000);
    const auto run = plugin_checks::RunGraph(filter.Get(), c.format, input, 3000);
    ASSERT_EQ(run.bytes.size(), input.size());
    // Shows that the filter altered the signal, so a digest cannot have been taken from a plain
    // copy.
    EXPECT_NE(run.bytes, input);
    // A mismatch prints the new fingerprint in hex, the form the table uses.
    EXPECT_EQ(plugin_checks::Fingerprint(run.bytes), c.digest) << std::hex << plugin_checks::Fingerprint(run.bytes);
  }
}

}  // namespace
