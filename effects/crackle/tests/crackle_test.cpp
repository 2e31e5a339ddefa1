// VsFxCrackle loaded from the program folder: a stream of any length comes out whole and in order,
// one block late, in samples stamped from the frames delivered; clicks are repaired on the way;
// parameters, presets, record and output buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/tests/dsp_test_support.h"
#include "dshow/results.h"
#include "effects/crackle/crackle_effect.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/crackle_params.h"
#include "effects/interfaces/effect_presets.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// A sine with a little noise: nothing in it stands out as a click.
std::vector<int16_t> Clean(size_t frames, int channels) {
  std::vector<int16_t> v(frames * static_cast<size_t>(channels));
  uint32_t seed = 5;
  for (size_t i = 0; i < v.size(); ++i) {
    // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same signal on each run,
    // so exact comparisons are repeatable.
    seed = seed * 1664525u + 1013904223u;
    // Read as signed, the seed divided by 2^31 lies from -1 up to just under 1.
    const double noise = static_cast<int32_t>(seed) / 2147483648.0;
    // The integer division i / channels is the frame number, so the channels share one sine and
    // differ in their noise. The peak stays near 9200, well inside 16 bits.
    v[i] = static_cast<int16_t>(std::lround(9000 * std::sin(0.031 * static_cast<double>(i / channels)) + 200 * noise));
  }
  return v;
}

class Crackle : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()) << plugin.Path(); }

  struct Run {
    std::vector<int16_t> out;
    std::vector<SampleRecord> records;
  };

  // Plays the input through source, filter and sink and returns what the sink caught. The checks
  // are EXPECT because ASSERT cannot be used in a function that returns a value. chunkBytes sets
  // both the data per input sample and the source's buffer size.
  Run RunGraph(const std::vector<int16_t>& input, int channels, LONG chunkBytes, double sensitivity = 7.0) {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = Pcm16(static_cast<WORD>(channels));
    source->data = BytesOf(input);
    source->chunkBytes = source->bufferBytes = chunkBytes;
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(plugin.Create(CLSID_CrackleReductionFilter, &filter), S_OK);
    ComPtr<ICrackleReductionParams> params;
    EXPECT_EQ(filter.As(&params), S_OK);
    EXPECT_EQ(params->SetSensitivity(sensitivity), S_OK);
    EXPECT_EQ(graph.Chain({source.Filter(), filter.Get(), sink.Filter()}), S_OK);
    LONG code = 0;
    EXPECT_EQ(graph.RunToEnd(&code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // The filter must pass the end of stream on exactly once, after its drain.
    EXPECT_EQ(sink->EndsOfStream(), 1);
    return {Int16Of(sink->Bytes()), sink->Records()};
  }

  PluginLibrary plugin{"VsFxCrackle"};
};

TEST_F(Crackle, AStreamShorterThanABlockComesOutAtTheEnd) {
  const auto input = Clean(1000, 1);
  const Run run = RunGraph(input, 1, 2000);
  // Nothing during the five input samples, all 1000 frames in the one the drain delivers.
  ASSERT_EQ(run.records.size(), 1u);
  // 1000 mono frames of two bytes each.
  EXPECT_EQ(run.records[0].length, 2000);
  EXPECT_EQ(run.out, input);
}

// The cases cover both ways through Process: blocks that fit the output, and a stream that ends
// with frames still in the engine. The signal has no clicks, so the output must equal the input
// bit for bit.
TEST_F(Crackle, DeliversEveryFrameOnceInOrderWithTimesFromTheFramesDelivered) {
  struct Case {
    size_t frames;
    int channels;
    LONG chunkBytes;
  } cases[] = {
      {1, 1, 2},                 // one frame
      {2205, 1, 4410},           // exactly one block
      {30000, 2, 4000},          // samples smaller than a block
      {44100 * 10, 1, 882000},   // ten seconds in one sample: parts of at most a second each
      {50000, 6, 6 * 2 * 9000},  // six channels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    const auto input = Clean(c.frames, c.channels);
    const Run run = RunGraph(input, c.channels, c.chunkBytes);
    ASSERT_EQ(run.out.size(), input.size());
    EXPECT_EQ(run.out, input);
    ASSERT_FALSE(run.records.empty());
    // The source's first discontinuity has to survive until a buffer is delivered, even when the
    // first input samples yield no output.
    EXPECT_TRUE(run.records[0].discontinuity);
    const LONG align = 2 * c.channels;
    LONGLONG delivered = 0;
    for (const SampleRecord& r : run.records) {
      ASSERT_GT(r.length, 0);
      // The output buffers hold one second, so no delivered sample can be longer.
      EXPECT_LE(r.length, 44100 * align);
      ASSERT_TRUE(r.timed);
      // The expected times use the same rounding as the filter, from the running total: after 2205
      // frames the next start is 500000.
      EXPECT_EQ(r.start, delivered * 10000000 / 44100);
      delivered += r.length / align;
      EXPECT_EQ(r.stop, delivered * 10000000 / 44100);
    }
    if (c.frames > 44100) {
      // Ten seconds, 441000 frames, need at least ten samples of one second.
      EXPECT_GE(run.records.size(), c.frames / 44100);
    }
  }
}

TEST_F(Crackle, RepairsClicksOnASineAndLeavesTheRestAsItCame) {
  const auto clean = dsp_test::Sine16(330, 44100, 44100, 8000);
  std::vector<int16_t> clicked = clean;
  const size_t clicks[] = {3000, 9100, 15555, 22222, 30001, 41000};
  for (size_t at : clicks) {
    // A click is a jump of two samples in opposite directions. With the sine's peak at 8000, the
    // sum stays within 17000 and cannot overflow.
    clicked[at] = static_cast<int16_t>(clicked[at] + 9000);
    clicked[at + 1] = static_cast<int16_t>(clicked[at + 1] - 5000);
  }
  // 4410 bytes are 2205 mono frames, one block per input sample.
  const Run run = RunGraph(clicked, 1, 4410);
  ASSERT_EQ(run.out.size(), clicked.size());
  for (size_t at : clicks) {
    int worst = 0;
    // The repair may touch neighbours of the click, so the worst error is taken from 20 samples
    // before it to 19 after.
    for (size_t i = at - 20; i < at + 20; ++i) worst = std::max(worst, std::abs(run.out[i] - clean[i]));
    EXPECT_LT(worst, 150) << "click at " << at;
  }
  for (size_t i = 0; i < clean.size(); ++i) {
    bool near = false;
    // Written as i + 40 > at rather than i > at - 40, so the unsigned subtraction can never wrap.
    // Samples within 39 of a click are excused.
    for (size_t at : clicks) near = near || (i + 40 > at && i < at + 40);
    if (!near) {
      // Away from the clicks the samples must be untouched, not merely close.
      ASSERT_EQ(run.out[i], clean[i]) << i;
    }
  }
  // At the least sensitivity the same clicks are still found; at the most, clean audio is still kept.
  EXPECT_LT(std::abs(RunGraph(clicked, 1, 4410, 5.0).out[3000] - clean[3000]), 150);
  const auto calm = Clean(20000, 1);
  // The highest sensitivity is the likeliest to take noise for a click, so clean audio is checked
  // there.
  EXPECT_EQ(RunGraph(calm, 1, 4410, 9.0).out, calm);
}

// Drives Process without a filter graph. Capacities 1 and 700 are below the 2205-frame block and
// force the kept path; 2205 holds one block exactly and 5000 two.
TEST(CrackleParams, OutputsSmallerThanABlockGetItInPiecesAndNothingIsLost) {
  const WaveFormat format = Pcm16(2);
  for (int capacity : {1, 700, 2205, 5000}) {
    SCOPED_TRACE(capacity);
    CrackleReductionParams params;
    ASSERT_EQ(params.StartProcessing(&format, &format), S_OK);
    const auto input = Clean(10000, 2);
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(2 * static_cast<size_t>(capacity));
    size_t at = 0;
    for (int pass = 0; at < 10000; ++pass) {
      // The limit turns a call sequence that stops advancing into a failure instead of an endless
      // loop.
      ASSERT_LT(pass, 100000);
      // All the remaining input is offered on each pass; Process decides how much of it to take.
      int inFrames = static_cast<int>(10000 - at);
      int outFrames = capacity;
      ASSERT_EQ(params.Process(kProcessContinue, reinterpret_cast<const BYTE*>(&input[2 * at]), &inFrames,
                               reinterpret_cast<BYTE*>(buffer.data()), &outFrames),
                S_OK);
      ASSERT_LE(outFrames, capacity);
      // Either count may be zero alone: input is taken while a block fills, and kept frames go out
      // with no input taken.
      ASSERT_TRUE(inFrames > 0 || outFrames > 0);
      at += static_cast<size_t>(inFrames);
      out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * outFrames);
    }
    // The books must balance before the drain: frames in less frames out.
    EXPECT_EQ(params.OwedFrames(), static_cast<int>(10000 - out.size() / 2));
    HRESULT hr = S_OK;
    // The call that returns S_FALSE can still carry frames, so its output is appended before the
    // loop tests hr.
    for (int pass = 0; hr == S_OK; ++pass) {
      ASSERT_LT(pass, 100000);
      int outFrames = capacity;
      hr = params.Process(kProcessDrain, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &outFrames);
      ASSERT_LE(outFrames, capacity);
      out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * outFrames);
    }
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(params.OwedFrames(), 0);
    EXPECT_EQ(out, input);
  }
}

TEST_F(Crackle, ParametersPresetsAndTheTwentyEightByteRecord) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(plugin.Create(CLSID_CrackleReductionFilter, &filter), S_OK);
  ComPtr<ICrackleReductionParams> params;
  ComPtr<IPersistStream> persist;
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&params), S_OK);
  ASSERT_EQ(filter.As(&persist), S_OK);
  ASSERT_EQ(filter.As(&presets), S_OK);
  double v = 0;
  params->GetSensitivity(&v);
  // A new object starts at 7.0 before anything is set.
  EXPECT_EQ(v, 7.0);
  WAVEFORMATEX format{};
  EXPECT_EQ(params->GetMediaFormat(0, &format), VFW_E_NOT_CONNECTED);

  for (const auto& [set, stored] : {std::pair{4.0, 5.0}, {12.0, 9.0}, {std::numeric_limits<double>::quiet_NaN(), 5.0},
                                    {6.25, 6.25}}) {
    // Both ways in, the parameter block and the single setter, must limit alike.
    const CrackleReductionParamBlock block = {set};
    params->SetParams(&block);
    CrackleReductionParamBlock got{};
    params->GetParams(&got);
    EXPECT_EQ(got.sensitivity, stored) << set;
    params->SetSensitivity(set);
    params->GetSensitivity(&v);
    EXPECT_EQ(v, stored) << set;
  }
  ASSERT_EQ(SavedRecord(persist.Get()).size(), 28u);
  // Saving the record above leaves the object clean.
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // Storing the value already held does not count as a change.
  params->SetSensitivity(6.25);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // 9.5 is limited to 9.0, which still differs from 6.25 and so marks the object dirty.
  params->SetSensitivity(9.5);
  EXPECT_EQ(persist->IsDirty(), S_OK);

  int count = 0;
  presets->GetPresetCount(&count);
  ASSERT_EQ(count, 4);
  const std::pair<const char16_t*, double> expected[] = {{u"Default", 7.0}, {u"Weak", 5.0}, {u"Medium", 7.0}, {u"Strong", 9.0}};
  // Going down gives 9, 7, 5, 7: neighbours differ, so an ApplyPreset that did nothing would show
  // at the next step.
  for (int i = 3; i >= 0; --i) {
    WCHAR name[32];
    ASSERT_EQ(presets->GetPresetName(i, name, 32), S_OK);
    EXPECT_EQ(std::u16string(name), expected[i].first);
    ASSERT_EQ(presets->ApplyPreset(i), S_OK);
    params->GetSensitivity(&v);
    EXPECT_EQ(v, expected[i].second);
  }
  WCHAR name[32];
  EXPECT_EQ(presets->GetPresetName(4, name, 32), E_INVALIDARG);
  EXPECT_EQ(presets->ApplyPreset(-1), E_INVALIDARG);

  params->SetSensitivity(8.5);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 28u);
  const std::vector<BYTE> record = SavedRecord(persist.Get());
  // 8.5 is 0x4021000000000000.
  const std::vector<BYTE> golden = {0x1C, 0x00, 0x00, 0x00, 0x1A, 0x24, 0x99, 0x67, 0x88, 0xAA, 0x5D, 0x40, 0x93, 0x30,
                                    0xB9, 0x0E, 0xBF, 0xD5, 0x86, 0x33, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x40};
  EXPECT_EQ(record, golden);

  auto load = [&](const std::vector<BYTE>& bytes) { return LoadRecord(persist.Get(), bytes); };
  std::vector<BYTE> other = golden;
  // The double is stored low byte first from offset 20, so byte 26 is its second highest:
  // 0x401C000000000000.
  other[26] = 0x1C;  // 7.0
  std::vector<BYTE> longer = other;
  // The leading size is raised to 32 to match the longer vector, so the record agrees with itself
  // and must still be refused.
  longer[0] = 0x20;
  longer.resize(32, 0);
  std::vector<BYTE> foreign = other;
  foreign[5] ^= 1;
  EXPECT_EQ(load(longer), E_FAIL);
  EXPECT_EQ(load(foreign), E_FAIL);
  params->GetSensitivity(&v);
  // The refused loads must leave the earlier value in place.
  EXPECT_EQ(v, 8.5);
  EXPECT_EQ(load(other), S_OK);
  params->GetSensitivity(&v);
  EXPECT_EQ(v, 7.0);
}

// The source's own buffers do not matter here: the filter must ask for 88200 bytes in mono and
// 176400 in stereo.
TEST_F(Crackle, AsksForOutputBuffersOfOneSecond) {
  for (int channels : {1, 2}) {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = Pcm16(static_cast<WORD>(channels));
    source->data.assign(8000, 0);
    ComPtr<IBaseFilter> crackle;
    ASSERT_EQ(plugin.Create(CLSID_CrackleReductionFilter, &crackle), S_OK);
    ASSERT_EQ(graph.Chain({source.Filter(), crackle.Get(), sink.Filter()}), S_OK);
    ComPtr<IPin> peer;
    // The allocator the two pins agreed on is read from the sink's side of the connection.
    ASSERT_EQ(FirstPin(crackle.Get(), PINDIR_OUTPUT)->ConnectedTo(peer.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IMemInputPin> input;
    ASSERT_EQ(peer.As(&input), S_OK);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(input->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(allocator->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cbBuffer, 44100 * 2 * channels);
    ComPtr<ICrackleReductionParams> params;
    ASSERT_EQ(crackle.As(&params), S_OK);
    WAVEFORMATEX format{};
    ASSERT_EQ(params->GetMediaFormat(1, &format), S_OK);
    EXPECT_EQ(format.nChannels, channels);
    // An index past the two pins answers as if unconnected, even in a connected graph.
    EXPECT_EQ(params->GetMediaFormat(2, &format), VFW_E_NOT_CONNECTED);
  }
}

}  // namespace
