// VsFxTimeStretch loaded from the program folder as the host loads it: lengths in a real graph for
// every format, 16-bit beside float, the identity at ratio 1.0, clamps, presets, the record, output
// buffers, and when the processor rebuilds its engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "com/task_memory.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/time_stretch_params.h"
#include "effects/tests/plugin_checks.h"
#include "effects/timestretch/time_stretch_processor.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// Runs against the plug-in's own module through ITimeStretchParams, so the tests that use this
// fixture see what a host sees rather than the C++ classes behind it.
class TimeStretch : public plugin_checks::PluginFixture<ITimeStretchParams> {
 protected:
  TimeStretch() : PluginFixture("VsFxTimeStretch", CLSID_TimeStretchFilter) {}
  // Checks with EXPECT because a fatal gtest assertion can't be used in a function that returns a
  // value. The zeroed struct gives the caller defined contents if GetParams fails.
  static TimeStretchSettings Settings(ITimeStretchParams* p) {
    TimeStretchSettings s{};
    EXPECT_EQ(p->GetParams(&s), S_OK);
    return s;
  }
};

// The product is formed in long double and cut, not rounded. 0.7f lies slightly below 0.7, so
// 20000 frames give 13999.9998 and thus 13999; in float arithmetic the product would round to
// 14000 and the expected length would be one frame off.
size_t Expected(size_t frames, float ratio) { return static_cast<size_t>(static_cast<long double>(frames) * ratio); }

TEST_F(TimeStretch, StretchesEveryFormatInAGraphToTheExactLength) {
  for (const WaveFormat& format : plugin_checks::AllFormats()) {
    for (const float ratio : {0.5f, 0.7f, 1.3f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << plugin_checks::Describe(format) << " at " << ratio);
      // A new filter for each format and ratio, so no setting or buffered audio carries over from
      // the run before.
      auto filter = MakeFilter();
      ASSERT_EQ(ParamsOf(filter)->SetRatio(ratio), S_OK);
      const auto input = plugin_checks::Signal(format, 20000, 0.5);
      const auto run = plugin_checks::RunGraph(filter.Get(), format, input, 1000);
      ASSERT_EQ(run.connected, S_OK);
      ASSERT_EQ(run.ran, S_OK);
      EXPECT_EQ(run.code, EC_COMPLETE);
      EXPECT_EQ(run.ends, 1);
      // The length is exact to the frame. 16-bit stereo at 0.7 gives 13999 frames of 4 bytes,
      // 55996 bytes, so the frames still held in the engine at the end of the stream have to come
      // out as well.
      EXPECT_EQ(run.bytes.size(), Expected(20000, ratio) * format.BlockAlign());
      for (const auto& r : run.records) EXPECT_GT(r.length, 0) << "empty blocks are not delivered";
    }
  }
}

// Sends the same signal through two filters, once as 16-bit and once as float, and expects the
// 16-bit output to be the float output converted sample by sample.
TEST_F(TimeStretch, SixteenBitRunsThroughTheSameFloatEngine) {
  const auto pcm = Pcm16(2), flt = Float32(2);
  const auto pcmIn = plugin_checks::Signal(pcm, 30000, 0.5);
  // The same samples as floats, scaled by 2^-15.
  std::vector<float> asFloat;
  // The division is exact: a 16-bit value fits a float's mantissa and 32768 is a power of two.
  // Both filters therefore start from equal samples, and a later difference comes from the
  // processing.
  for (const int16_t s : Int16Of(pcmIn)) asFloat.push_back(static_cast<float>(s) / 32768.0f);
  auto a = MakeFilter(), b = MakeFilter();
  for (auto* f : {&a, &b}) {
    ComPtr<IEffectPresets> presets;
    ASSERT_EQ(f->As(&presets), S_OK);
    ASSERT_EQ(presets->ApplyPreset(4), S_OK);  // Drums 1.3 Times: transients and the limiter
  }
  const auto pcmRun = plugin_checks::RunGraph(a.Get(), pcm, pcmIn, 1024);
  const auto floatRun = plugin_checks::RunGraph(b.Get(), flt, BytesOf(asFloat), 1024);
  ASSERT_EQ(pcmRun.ran, S_OK);
  ASSERT_EQ(floatRun.ran, S_OK);
  const auto pcmOut = Int16Of(pcmRun.bytes);
  const auto floatOut = FloatOf(floatRun.bytes);
  ASSERT_EQ(pcmOut.size(), floatOut.size());
  // Samples are counted, not frames: 30000 frames at 1.3f give 38999, times two channels makes
  // 77998.
  ASSERT_EQ(pcmOut.size(), 2 * Expected(30000, 1.3f));
  double peak = 0;
  for (size_t i = 0; i < pcmOut.size(); ++i) {
    // Mirrors the conversion to 16 bits: scale, clamp, then cut toward zero. A float of 1.2
    // becomes 39321.6 and is held at 32767, while -100.7 becomes -100. Clamping has to come first,
    // as a value beyond the range has no 16-bit form.
    const double want = std::trunc(std::clamp(static_cast<double>(floatOut[i]) * 32768.0, -32768.0, 32767.0));
    ASSERT_EQ(pcmOut[i], want) << i;
    peak = std::max(peak, std::fabs(want));
  }
  // Two silent outputs would also agree in the loop above, so the peak must exceed 10000, about
  // 0.31 of full scale.
  EXPECT_GT(peak, 10000) << "the signal came through at its level";
}

// The ratio is left at its default of 1.0. The output must match the input byte for byte, and
// 10000 frames in blocks of 1000 must arrive as exactly ten samples; an eleventh would mean that
// the drain added something.
TEST_F(TimeStretch, RatioOneIsTheIdentityWithNothingFromTheDrain) {
  for (const WaveFormat& format : {Pcm16(2), Float32(6)}) {
    auto filter = MakeFilter();
    const auto input = plugin_checks::Signal(format, 10000, 0.7);
    const auto run = plugin_checks::RunGraph(filter.Get(), format, input, 1000);
    ASSERT_EQ(run.ran, S_OK);
    EXPECT_EQ(run.bytes, input);
    EXPECT_EQ(run.records.size(), 10u);
  }
}

TEST_F(TimeStretch, SetParamsAndTheSettersClampEveryField) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  // These are the values of preset 0, read before anything is set.
  const auto fresh = Settings(params.Get());
  EXPECT_EQ(fresh.ratio, 1.0f);
  EXPECT_EQ(fresh.attackThresholdDb, -1);
  EXPECT_EQ(fresh.rampInMs, 30);
  EXPECT_EQ(fresh.ratioMode, 1);

  // NaN compares false with everything, so a plain minimum and maximum would let it through. The
  // ratio and the gain each need a test of their own for it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Pairs of what is passed and what must be stored. In the second row each field is out of range:
  // 0.1 becomes 0.5, the flag 7 becomes 1, -40 dB becomes -32, and the times 301, -5 and 100000
  // become 300, 0 and 300. The third row covers NaN and negative flags, which become 0 rather than
  // 1.
  const struct {
    TimeStretchSettings in, stored;
  } blocks[] = {
      {{3.0f, 0, 5, 30, 30, 30, 0, 1}, {2.0f, 0, -1, 30, 30, 30, 0, 1}},
      {{0.1f, 7, -40, 301, -5, 100000, 9.0f, 2}, {0.5f, 1, -32, 300, 0, 300, 6.0f, 1}},
      {{nan, -2, -10, 0, 300, 1, nan, -1}, {0.5f, 0, -10, 0, 300, 1, 0.0f, 0}},
  };
  for (const auto& b : blocks) {
    ASSERT_EQ(params->SetParams(&b.in), S_OK);
    const auto s = Settings(params.Get());
    // Compares the bytes, so one check covers all the fields. This relies on the struct having no
    // padding between them.
    EXPECT_EQ(std::memcmp(&s, &b.stored, sizeof s), 0) << b.in.ratio;
  }

  // Each setter clamps as SetParams does.
  params->SetAttackThreshold(0);
  params->SetRampInTime(301);
  params->SetRampOutTime(-1);
  // The hold time is the one value here inside its range, and it must come back unchanged.
  params->SetHoldTime(150);
  params->SetGainAdjustment(-1.0f);
  params->SetAttackInfo(5);
  params->SetRatioMode(-3);
  params->SetRatio(2.5f);
  int v = 0;
  float f = 0;
  params->GetAttackThreshold(&v);
  EXPECT_EQ(v, -1);
  params->GetRampInTime(&v);
  EXPECT_EQ(v, 300);
  params->GetRampOutTime(&v);
  EXPECT_EQ(v, 0);
  params->GetHoldTime(&v);
  EXPECT_EQ(v, 150);
  params->GetAttackInfo(&v);
  EXPECT_EQ(v, 1);
  params->GetRatioMode(&v);
  EXPECT_EQ(v, 0);
  params->GetGainAdjustment(&f);
  EXPECT_EQ(f, 0.0f);
  params->GetRatio(&f);
  EXPECT_EQ(f, 2.0f);
  // The lower end of the threshold; the call above tested only the upper one.
  params->SetAttackThreshold(-40);
  params->GetAttackThreshold(&v);
  EXPECT_EQ(v, -32);

  // The same value leaves the dirty flag; a different one sets it.
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  // Saving with TRUE clears the dirty flag, which the earlier setters had set, so the checks below
  // start from a known state.
  SavedRecord(persist.Get(), TRUE);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  params->SetHoldTime(150);
  // 7.0 is limited to 2.0, which is already stored. The comparison is therefore made after
  // clamping, and an out-of-range call need not mark the filter as changed.
  params->SetRatio(7.0f);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  params->SetHoldTime(151);
  EXPECT_EQ(persist->IsDirty(), S_OK);

  // The host's values, which are not persisted.
  ASSERT_EQ(params->SetSelectionLength(0x10, 0x2), S_OK);
  uint64_t frames = 0;
  params->GetSelectionLength(&frames);
  EXPECT_EQ(frames, 0x200000010u);
  params->GetSampleRate(&v);
  EXPECT_EQ(v, 44100);
  params->GetDurationAvailable(&v);
  EXPECT_EQ(v, 1);
  params->SetSampleRate(8000);
  params->SetDurationAvailable(0);
  params->GetSampleRate(&v);
  EXPECT_EQ(v, 8000);
  params->GetDurationAvailable(&v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(params->SetPreviewMode(1), S_OK);
}

TEST_F(TimeStretch, OffersFifteenPresets) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  int count = 0;
  ASSERT_EQ(presets->GetPresetCount(&count), S_OK);
  EXPECT_EQ(count, 15);
  // The position in this table is the preset index, and the expected names and values must stay in
  // step with kPresets.
  const struct {
    const char16_t* name;
    TimeStretchSettings s;
  } rows[] = {
      {u"Default", {1.0f, 0, -1, 30, 30, 30, 0.0f, 1}},
      {u"Full Mix 0.7 Times", {0.7f, 0, -1, 30, 30, 30, 2.5f, 1}},
      {u"Full Mix 1.3 Times", {1.3f, 0, -1, 30, 30, 30, 2.5f, 1}},
      {u"Drums 0.7 Times", {0.7f, 1, -20, 5, 5, 20, 1.5f, 1}},
      {u"Drums 1.3 Times", {1.3f, 1, -20, 15, 10, 40, 2.5f, 1}},
      {u"Bass 0.7 Times", {0.7f, 1, -15, 12, 50, 50, 1.5f, 1}},
      {u"Bass 1.3 Times", {1.3f, 1, -15, 15, 60, 90, 2.5f, 1}},
      {u"Percussion 0.7 Times", {0.7f, 1, -20, 12, 25, 50, 1.5f, 1}},
      {u"Percussion 1.3 Times", {1.3f, 1, -20, 20, 30, 80, 2.5f, 1}},
      {u"Narration 0.7 Times", {0.7f, 1, -30, 11, 35, 60, 1.5f, 1}},
      {u"Narration 1.3 Times", {1.3f, 1, -30, 14, 50, 140, 2.5f, 1}},
      {u"Metallic Sounds 0.7 Times", {0.7f, 1, -30, 10, 40, 60, 1.5f, 1}},
      {u"Metallic Sounds 1.3 Times", {1.3f, 1, -30, 15, 60, 100, 2.5f, 1}},
      {u"Backing Guitar 0.7 Times", {0.7f, 1, -20, 15, 40, 30, 1.5f, 1}},
      {u"Backing Guitar 1.3 Times", {1.3f, 1, -20, 25, 70, 80, 2.5f, 1}},
  };
  // Counting down leaves Default for last, when it has to undo preset 1. Applied first to a fresh
  // filter it would match even if ApplyPreset did nothing.
  for (int i = 14; i >= 0; --i) {
    WCHAR name[64];
    ASSERT_EQ(presets->GetPresetName(i, name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), rows[i].name);
    ASSERT_EQ(presets->ApplyPreset(i), S_OK);
    const auto s = Settings(params.Get());
    EXPECT_EQ(std::memcmp(&s, &rows[i].s, sizeof s), 0) << i;
  }
  WCHAR name[64];
  // One past the last preset, and a negative index.
  for (const int bad : {15, -1}) {
    EXPECT_EQ(presets->GetPresetName(bad, name, 64), E_INVALIDARG);
    EXPECT_EQ(presets->ApplyPreset(bad), E_INVALIDARG);
  }
}

TEST_F(TimeStretch, SavesItsFiftyTwoByteRecordAndRefusesOthers) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  // Each field differs from its default, so one that was not saved or loaded would show up in the
  // comparison.
  const TimeStretchSettings s = {1.25f, 1, -12, 10, 20, 40, 1.5f, 0};
  ASSERT_EQ(params->SetParams(&s), S_OK);
  auto other = MakeFilter();
  const auto [saved, again] = plugin_checks::RoundTrip(filter.Get(), other.Get());
  ASSERT_EQ(saved.size(), 52u);
  EXPECT_EQ(again, saved);
  // The record opens with its own size, followed by the interface id at byte 4. The eight fields
  // of 4 bytes start at byte 20 in the order of Encode, which puts the ratio at 20, the hold time
  // at 40 and the ratio mode at 48.
  EXPECT_EQ(saved[0], 52);
  EXPECT_EQ(std::memcmp(saved.data() + 4, &IID_ITimeStretchParams, 16), 0);
  float ratio = 0;
  std::memcpy(&ratio, saved.data() + 20, 4);
  EXPECT_EQ(ratio, 1.25f);
  // The mode starts at 1 so that the expected 0 can only come from the record.
  int32_t hold = 0, mode = 1;
  std::memcpy(&hold, saved.data() + 40, 4);
  std::memcpy(&mode, saved.data() + 48, 4);
  EXPECT_EQ(hold, 40);
  EXPECT_EQ(mode, 0);

  ComPtr<IPersistStream> persist;
  ASSERT_EQ(other.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 52u);
  const GUID foreign = {0x2A1AF168, 0x57EA, 0x4D08, {0x9A, 0xC0, 0x79, 0xEC, 0x6F, 0x29, 0xDA, 0xB1}};
  // The first record has the right id and the wrong size, the second the right size and a foreign
  // id. Either fault alone must be enough to refuse it.
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(28, IID_ITimeStretchParams)), E_FAIL);
  EXPECT_EQ(LoadRecord(persist.Get(), plugin_checks::RecordOfSize(52, foreign)), E_FAIL);
  // The refused loads left the settings of the round trip in place.
  EXPECT_EQ(Settings(ParamsOf(other).Get()).holdMs, 40);

  // A stored ramp beyond the range loads clamped.
  auto wild = saved;
  const int32_t huge = 1000000;
  // Byte 36 is the ramp-out time, the fifth field: 20 + 4 * 4.
  std::memcpy(wild.data() + 36, &huge, 4);
  ASSERT_EQ(LoadRecord(persist.Get(), wild), S_OK);
  EXPECT_EQ(Settings(ParamsOf(other).Get()).rampOutMs, 300);
}

TEST_F(TimeStretch, AsksForOutputBuffersOf4Point2TimesTheInputsAndRefusesUnder512Bytes) {
  // 122 bytes is just enough, as 122 * 4.2 = 512.4 is cut to 512. 100 bytes would give 420, so
  // that connection must fail.
  for (const auto& [inputBytes, connects] : {std::pair{1000L, true}, {122L, true}, {100L, false}}) {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = Pcm16(1);
    source->data.assign(20000, 0);
    source->chunkBytes = source->bufferBytes = inputBytes;
    auto filter = MakeFilter();
    ASSERT_EQ(graph.Chain({source.Filter(), filter.Get()}), S_OK);
    // The sink is added without being chained, so that its connection can be made separately and
    // its result checked for the refused size too.
    ASSERT_EQ(graph.Add(sink.Filter(), u"sink"), S_OK);
    EXPECT_EQ(SUCCEEDED(graph.Connect(filter.Get(), sink.Filter())), connects) << inputBytes;
    if (!connects) continue;
    ComPtr<IPin> peer;
    // The allocator is reached through the sink's input pin. Its properties show the size that was
    // really agreed on, not just the one requested.
    ASSERT_EQ(FirstPin(filter.Get(), PINDIR_OUTPUT)->ConnectedTo(peer.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IMemInputPin> input;
    ASSERT_EQ(peer.As(&input), S_OK);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(input->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(allocator->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cbBuffer, static_cast<LONG>(inputBytes * 4.2));
  }
}

TEST_F(TimeStretch, AnswersItsInterfacesAndNamesItsPage) {
  auto filter = MakeFilter();
  auto params = ParamsOf(filter);
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(filter.As(&pages), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  // Fatal, since the next line reads the first element.
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], CLSID_TimeStretchPage);
  // GetPages hands over an array from the COM task allocator, and the caller has to free it.
  CoTaskMemFree(ids.pElems);
  WAVEFORMATEX wf{};
  // The filter is in no graph here, so there is no media type to report.
  EXPECT_EQ(params->GetMediaFormat(&wf, 0), VFW_E_NOT_CONNECTED);
  plugin_checks::ExpectNotifyEntries([&](HWND w, int id) { return params->RegisterNotify(w, id); }, 2);
}

// The processor as the parameter object drives it, block by block.
struct Driven {
  WaveFormat format = Float32(1);
  TimeStretchProcessor processor;
  std::vector<float> in = std::vector<float>(4096, 0.25f);
  // Room for eight times a block, well above the double length that the highest ratio gives.
  std::vector<float> out = std::vector<float>(8 * 4096);
  Driven() {
    processor.SetInputFormat(&format);
    processor.SetOutputFormat(&format);
  }
  HRESULT Block(const TimeStretchWorking& w, bool drain = false, int* produced = nullptr) {
    // Both counts are in frames and go in and out: room enters as the capacity of the output and
    // returns as the number of frames written.
    int frames = 4096, room = 8 * 4096;
    const HRESULT hr = processor.Process(w, drain, reinterpret_cast<const BYTE*>(in.data()), &frames,
                                         reinterpret_cast<BYTE*>(out.data()), &room);
    if (produced) *produced = room;
    return hr;
  }
};

TEST(TimeStretchProcessor, RebuildsItsEngineOnlyWhenTheRatioChanges) {
  Driven d;
  ASSERT_EQ(d.processor.Start(), S_OK);
  EXPECT_EQ(d.processor.EnginesBuilt(), 1);
  // In order: ratio, threshold, ramp in, ramp out, hold and gain, as WorkingOf fills them.
  TimeStretchWorking w{1.3f, -20, 10, 10, 10, 0.0f};
  ASSERT_EQ(d.Block(w), S_OK);
  EXPECT_EQ(d.processor.EnginesBuilt(), 2) << "the engine of the start has no ratio yet";
  // Threshold, ramp and gain all change at once, and the engine in use has to take them over
  // without being replaced, which would lose the audio it holds.
  w.thresholdDb = -5;
  w.rampInMs = 100;
  w.gainDb = 2.5f;
  ASSERT_EQ(d.Block(w), S_OK);
  EXPECT_EQ(d.processor.EnginesBuilt(), 2);
  EXPECT_EQ(d.processor.Engine()->ThresholdDb(), -5);
  w.ratio = 0.7f;
  ASSERT_EQ(d.Block(w), S_OK);
  EXPECT_EQ(d.processor.EnginesBuilt(), 3);
  EXPECT_EQ(d.processor.Engine()->TotalIn(), 4096u) << "a new engine starts from nothing";
}

// Two channels but a sample rate of 0: Start has to report the error itself, before a block is
// processed.
TEST(TimeStretchProcessor, FailsTheStartOfAFormatWithoutRate) {
  WaveFormat noRate;
  noRate.SetFloat32(0, 2);
  TimeStretchProcessor p;
  p.SetInputFormat(&noRate);
  p.SetOutputFormat(&noRate);
  EXPECT_EQ(p.Start(), E_INVALIDARG);
}

TEST(TimeStretchProcessor, NeverWritesPastTheOutputRoom) {
  Driven d;
  ASSERT_EQ(d.processor.Start(), S_OK);
  // The longest times and the highest gain, with the threshold 0 that WorkingOf passes when attack
  // detection is off.
  const TimeStretchWorking w{2.0f, 0, 300, 300, 300, 6.0f};
  constexpr float kGuard = 12345.0f;
  // The format is mono, so 64 floats are 64 frames of room and the 16 behind them are the guard.
  std::vector<float> out(64 + 16, kGuard);
  size_t total = 0;
  for (int i = 0; i < 12; ++i) {
    int frames = 4096, room = 64;
    ASSERT_EQ(d.processor.Process(w, false, reinterpret_cast<const BYTE*>(d.in.data()), &frames, reinterpret_cast<BYTE*>(out.data()), &room), S_OK);
    // The input must be taken whole even though 4096 frames become 8192 and only 64 fit. The
    // processor has to keep the rest for later calls.
    EXPECT_EQ(frames, 4096);
    EXPECT_LE(room, 64);
    total += static_cast<size_t>(room);
  }
  // The drain needs no input. S_OK means that more may follow, another success code ends the loop,
  // and a failure stops the test. Feeding yields at most 12 * 64 = 768 frames, so at least 97536
  // of the 98304 have to come out here.
  for (HRESULT hr = S_OK; hr == S_OK;) {
    int room = 64;
    hr = d.processor.Process(w, true, nullptr, nullptr, reinterpret_cast<BYTE*>(out.data()), &room);
    ASSERT_TRUE(SUCCEEDED(hr));
    total += static_cast<size_t>(room);
  }
  for (size_t i = 64; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << i;
  EXPECT_EQ(total, 2u * 12 * 4096);
}

}  // namespace
