// VsFxReverb loaded from the program folder: the network in a real graph on every format with its
// tail, an output that refuses the tail, clamps, presets, record and notifications.
#include <gtest/gtest.h>

#include "com/task_memory.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/reverb_params.h"
#include "effects/reverb/reverb_effect.h"
#include "effects/tests/plugin_checks.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

class Reverb : public plugin_checks::PluginFixture<IReverbParams> {
 protected:
  Reverb() : PluginFixture("VsFxReverb", CLSID_ReverbFilter) {}
};

// Computes the expected output without a graph: the same processor takes the whole input in one
// call, then drains its tail. The tests can compare a graph's bytes with it exactly, which also
// shows that cutting the input into buffers makes no difference.
std::vector<BYTE> ThroughProcessor(const WaveFormat& format, const std::vector<BYTE>& input, const ReverbParamBlock& b) {
  ReverbProcessor p;
  p.SetInputFormat(&format);
  p.SetOutputFormat(&format);
  p.Prepare();
  ReverbParams::Apply(b, p.Core());
  const int frames = static_cast<int>(input.size() / format.BlockAlign());
  // Room for four seconds after the input, more than the longest reverb length of 3000 ms needs.
  std::vector<BYTE> out(input.size() + static_cast<size_t>(format.AvgBytesPerSec()) * 4);
  // The count goes in as the room in frames and comes back as the frames written. The tail is
  // placed straight after input.size() bytes, which relies on the first call giving one frame out
  // for each frame in.
  int written = frames;
  p.Process(input.data(), frames, out.data(), &written);
  p.SetDrain(true);
  int tail = static_cast<int>(format.SamplesPerSec()) * 4;
  p.Process(nullptr, 0, out.data() + input.size(), &tail);
  // The drain call has replaced the four-second room with the real tail length, so the unused end
  // is cut off here.
  out.resize(input.size() + static_cast<size_t>(tail) * format.BlockAlign());
  return out;
}

TEST_F(Reverb, ReverberatesEveryFormatInAGraphAndPlaysItsTail) {
  for (const WaveFormat& format : plugin_checks::AllFormats()) {
    SCOPED_TRACE(plugin_checks::Describe(format));
    auto filter = MakeFilter();
    const auto input = plugin_checks::Signal(format, 5000);
    const auto run = plugin_checks::RunGraph(filter.Get(), format, input, 1000);
    ASSERT_EQ(run.connected, S_OK);
    ASSERT_EQ(run.ran, S_OK);
    EXPECT_EQ(run.code, EC_COMPLETE);
    EXPECT_EQ(run.ends, 1);
    // "Default": 1.5 s of tail after the input.
    ASSERT_EQ(run.bytes.size(), input.size() + 66150u * format.BlockAlign());
    EXPECT_EQ(run.bytes, ThroughProcessor(format, input, {0, 1500, 0, 2, 5000, 10000, 100, 120, 120}));
    // 5000 frames in buffers of 1000 make five records, and the tail adds at least one more.
    ASSERT_GE(run.records.size(), 6u);
    EXPECT_TRUE(run.records[0].timed);
    EXPECT_EQ(run.records[0].start, 0);
    EXPECT_TRUE(run.records[0].discontinuity);
    EXPECT_EQ(run.records[0].length, 1000 * format.BlockAlign());
    EXPECT_FALSE(run.records.back().timed) << "the tail carries no times";
  }
}

TEST_F(Reverb, ChurchPlaysThreeSecondsInOneBufferAndNoLengthNoTail) {
  // A length of -1 keeps the preset's own. The first row is Church, with 3 s x 44100 = 132300 tail
  // frames; the second is Default with its length set to 0, which leaves no tail at all.
  for (const auto& [preset, length, tailFrames] : {std::tuple{6, -1, 132300}, {0, 0, 0}}) {
    auto filter = MakeFilter();
    ComPtr<IEffectPresets> presets;
    ASSERT_EQ(filter.As(&presets), S_OK);
    ASSERT_EQ(presets->ApplyPreset(preset), S_OK);
    if (length >= 0) ParamsOf(filter)->SetReverbLength(length);
    const auto input = plugin_checks::Signal(Pcm16(2), 2000);
    const auto run = plugin_checks::RunGraph(filter.Get(), Pcm16(2), input, 2000);
    ASSERT_EQ(run.bytes.size(), input.size() + static_cast<size_t>(tailFrames) * 4) << preset;
    // The input fits one buffer of 2000 frames, so a second record can only be the tail, delivered
    // whole.
    EXPECT_EQ(run.records.size(), tailFrames ? 2u : 1u);
    EXPECT_EQ(run.ends, 1);
  }
}

// Takes timed samples and refuses the rest, as a sink that fails on the tail.
class RefusingSink final : public CBaseRenderer {
 public:
  explicit RefusingSink(HRESULT* hr) : CBaseRenderer(CLSID_HarnessSink, "refusing sink", nullptr, hr) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt->Type() == MEDIATYPE_Audio ? S_OK : E_FAIL; }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    REFERENCE_TIME a = 0, b = 0;
    // GetTime gives S_OK only for a sample with both a start and a stop time. The tail carries
    // none, so it gets E_FAIL while the input passes.
    return sample->GetTime(&a, &b) == S_OK ? S_OK : E_FAIL;
  }
  // The base class must still get the call, since it reports the EC_COMPLETE that the graph run
  // waits for.
  HRESULT EndOfStream() override {
    ++ends;
    return CBaseRenderer::EndOfStream();
  }
  // Raised on the streaming thread and read by the test's own thread, hence atomic.
  std::atomic<int> ends{0};
};

TEST_F(Reverb, AnOutputThatRefusesTheTailStillGetsTheEndOfStream) {
  auto filter = MakeFilter();
  EffectGraph graph;
  Owned<HarnessSource> source;
  Owned<RefusingSink> sink;
  source->format = Pcm16(1);
  source->data = plugin_checks::Signal(Pcm16(1), 1000);
  ASSERT_EQ(graph.Chain({source.Filter(), filter.Get(), sink.Filter()}), S_OK);
  LONG code = 0;
  ASSERT_EQ(graph.RunToEnd(&code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // Exactly one: the refused tail must neither swallow the end of stream nor cause a second one.
  EXPECT_EQ(sink->ends.load(), 1);
}

TEST_F(Reverb, ClampsEveryFieldAndFollowsTheDirtyRules) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  ReverbParamBlock b{};
  ASSERT_EQ(params->GetParams(&b), S_OK);
  EXPECT_EQ(b.reverbLength, 1500);
  // A new filter counts as changed before anything has been set.
  EXPECT_EQ(persist->IsDirty(), S_OK);
  // Each value lies outside its field's range, above or below, and must land on the nearer limit:
  // 501 becomes 500 and -5 becomes 0.
  const ReverbParamBlock wild = {7, 4000, 501, 11, 20001, -1, -5, 241, 300};
  ASSERT_EQ(params->SetParams(&wild), S_OK);
  params->GetParams(&b);
  const ReverbParamBlock stored = {3, 3000, 500, 10, 20000, 0, 0, 240, 240};
  EXPECT_EQ(std::memcmp(&b, &stored, sizeof b), 0);
  params->SetReflectionType(-5);
  params->SetSpread(4);
  params->SetEqHigh(1000);
  int v = 0;
  params->GetReflectionType(&v);
  EXPECT_EQ(v, 0);
  params->GetSpread(&v);
  EXPECT_EQ(v, 4);
  params->GetEqHigh(&v);
  EXPECT_EQ(v, 240);
  // Saving with TRUE clears the dirty flag, which the steps below depend on.
  SavedRecord(persist.Get(), TRUE);
  params->SetSpread(4);
  // 500 is limited to 240, the value already stored, and spread is already 4. The comparison is
  // made after limiting, so neither call marks the filter as changed.
  params->SetEqHigh(500);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  params->SetDryLevel(3);
  EXPECT_EQ(persist->IsDirty(), S_OK);
}

TEST_F(Reverb, OffersSevenPresets) {
  auto filter = MakeFilter();
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  int count = 0;
  presets->GetPresetCount(&count);
  EXPECT_EQ(count, 7);
  const char16_t* names[] = {u"Default", u"Room (Small)", u"Room (Large)", u"Studio", u"Hall (Small)", u"Hall (Large)", u"Church"};
  const int lengths[] = {1500, 500, 760, 640, 820, 1300, 3000};
  for (int i = 0; i < 7; ++i) {
    WCHAR name[64];
    ASSERT_EQ(presets->GetPresetName(i, name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), names[i]);
    ASSERT_EQ(presets->ApplyPreset(i), S_OK);
    int length = 0;
    ParamsOf(filter)->GetReverbLength(&length);
    EXPECT_EQ(length, lengths[i]);
  }
  // The loop ended on preset 6, so the filter now holds Church and the whole block can be
  // compared, not just its length.
  ReverbParamBlock b{};
  ParamsOf(filter)->GetParams(&b);
  const ReverbParamBlock church = {3, 3000, 200, 8, 10000, 14000, 105, 128, 123};
  EXPECT_EQ(std::memcmp(&b, &church, sizeof b), 0);
  EXPECT_EQ(presets->ApplyPreset(7), E_INVALIDARG);
  EXPECT_EQ(presets->ApplyPreset(-1), E_INVALIDARG);
}

TEST_F(Reverb, SavesItsFiftySixByteRecordAndRefusesTheDelays) {
  auto filter = MakeFilter();
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  presets->ApplyPreset(5);
  auto other = MakeFilter();
  const auto [saved, again] = plugin_checks::RoundTrip(filter.Get(), other.Get());
  ASSERT_EQ(saved.size(), 56u);
  EXPECT_EQ(again, saved);
  // The start of the record is pinned byte by byte, because a round trip alone would still pass if
  // saving and loading changed their layout together.
  const std::vector<BYTE> head(saved.begin(), saved.begin() + 28);
  const std::vector<BYTE> golden = {56, 0, 0, 0, 0x6C, 0x93, 0x69, 0xE2, 0x2B, 0xCC, 0x95, 0x4E, 0x81, 0xCE,
                                    0xD1, 0xF2, 0x52, 0x61, 0x16, 0x17, 3, 0, 0, 0, 0x14, 0x05, 0, 0};
  EXPECT_EQ(head, golden);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(other.As(&persist), S_OK);
  const GUID delay = {0xF56A5B15, 0x32AB, 0x4487, {0x81, 0xF2, 0x6B, 0x5A, 0x99, 0xFB, 0x64, 0xC1}};
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(52, delay)), E_FAIL);
  // This record has the right size and only a foreign id, so a check of the size alone would let
  // it in.
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(56, delay)), E_FAIL);
  int length = 0;
  ParamsOf(other)->GetReverbLength(&length);
  // The length from the earlier good load is still there: a refused record leaves the parameters
  // as they were.
  EXPECT_EQ(length, 1300);
}

TEST_F(Reverb, NotifiesFourWindowsOfFormatsAndLoads) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  WAVEFORMATEX wf{};
  EXPECT_EQ(params->GetMediaFormat(&wf, 0), VFW_E_NOT_CONNECTED);
  // Code 100 is the one the page tests send to make a page take up the filter's values again.
  EXPECT_EQ(plugin_checks::NotificationCodes(filter.Get(), [&](HWND w, int id) { return params->RegisterNotify(w, id); }),
            (std::vector<WORD>{0, 1, 100}));
  ASSERT_EQ(params->GetMediaFormat(&wf, 1), S_OK);
  EXPECT_EQ(wf.nChannels, 2);
  // An index beyond 1 gets the same answer as a pin that is not connected.
  EXPECT_EQ(params->GetMediaFormat(&wf, 2), VFW_E_NOT_CONNECTED);
  plugin_checks::ExpectNotifyEntries([&](HWND w, int id) { return params->RegisterNotify(w, id); }, 4);
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(filter.As(&pages), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 2u);
  // The main page comes first, and a property frame shows its tabs in this order.
  EXPECT_EQ(ids.pElems[0], CLSID_ReverbPage);
  EXPECT_EQ(ids.pElems[1], CLSID_ReverbAdvancedPage);
  CoTaskMemFree(ids.pElems);
}

}  // namespace
