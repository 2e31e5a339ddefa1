// The filter shell with small test cores of both variants, in real graphs: buffers, times, partial
// frames, the progress rules of the copy loop, the drain, reconnection and the COM surface.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "com/task_memory.h"
#include "dshow/results.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/framework/tests/test_effects.h"
#include "kernel/debug.h"

namespace effect_tests {
namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// Values climb by one and wrap at 30000, which keeps them inside int16 and makes a lost, repeated
// or swapped sample show up in a plain comparison. In stereo, frame k holds 2k and 2k + 1.
std::vector<int16_t> Ramp(size_t count) {
  std::vector<int16_t> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = static_cast<int16_t>(i % 30000);
  return v;
}

// A test calls Play, sets the effect's parameters, then Connect and Run. Connect negotiates the
// format and buffer sizes that Play left in the source, so later changes to those fields need a
// new connection.
template <typename Effect>
class ShellGraph : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps googletest from entering the test body, so no test runs with a
  // half-built source or sink.
  void SetUp() override {
    ASSERT_EQ(source.Result(), S_OK);
    ASSERT_EQ(sink.Result(), S_OK);
  }
  // The buffer is made exactly as large as the chunk, so the effect's output buffer size follows
  // from a number the test picks.
  void Play(const std::vector<int16_t>& samples, LONG chunk, WORD channels = 2) {
    source->format = Pcm16(channels);
    source->data = BytesOf(samples);
    source->chunkBytes = chunk;
    source->bufferBytes = chunk;
  }
  void Connect() { ASSERT_EQ(graph.Chain({source.Filter(), effect.Filter(), sink.Filter()}), S_OK); }
  // Hands back the event code for the caller to compare with EC_COMPLETE. The graph is left
  // running, which lets a test end the stream a second time; a test that wants another run stops
  // it first.
  LONG Run() {
    LONG code = 0;
    EXPECT_EQ(graph.RunToEnd(&code), S_OK);
    return code;
  }
  // Declared first and so destroyed last, after the sink, the effect and the source.
  EffectGraph graph;
  Owned<HarnessSource> source;
  Owned<Effect> effect;
  Owned<CapturingSink> sink;
};

using CopyGraph = ShellGraph<CopyEffect>;
using InPlaceGraph = ShellGraph<InPlaceEffect>;

TEST_F(CopyGraph, AnInputLargerThanAnOutputBufferGivesSeveralAndOnlyTheFirstCarriesTimes) {
  // 6144 values are 3072 stereo frames or 12288 bytes, so the source sends three samples of 4096
  // bytes.
  const auto samples = Ramp(2 * 1024 * 3);
  Play(samples, 4096);  // 1024 frames a sample
  effect->params().outputBytes = 512;  // 128 frames an output buffer
  Connect();
  EXPECT_EQ(Run(), EC_COMPLETE);
  EXPECT_EQ(Int16Of(sink->Bytes()), samples);
  const auto records = sink->Records();
  // Each 4096-byte input fills 4096 / 512 = 8 output buffers.
  ASSERT_EQ(records.size(), 3u * 8u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].length, 512) << i;
    // Only records 0, 8 and 16 begin an input sample; the seven after each of them carry no times.
    EXPECT_EQ(records[i].timed, i % 8 == 0) << i;
  }
  EXPECT_TRUE(records[0].discontinuity);
  // Record 8 opens the second input sample, 1024 frames in: 1024 * 10000000 / 44100 = 232199 units
  // of 100 ns, about 23 ms.
  EXPECT_EQ(records[8].start, 1024 * UNITS / 44100);
  // The passes after the first continue the sample.
  const auto& calls = effect->params().calls;
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].flag, kProcessDiscontinuity);
  EXPECT_EQ(calls[0].offered, 1024);
  EXPECT_EQ(calls[1].flag, kProcessContinue);
  // The first pass took the 128 frames that fit into 512 bytes, so 896 are offered next.
  EXPECT_EQ(calls[1].offered, 1024 - 128);
}

// The output buffer is derived from the input buffer: 4 * 1000 = 4000 bytes passes, while 4 * 100
// = 400 falls under the limit of 512.
TEST_F(CopyGraph, OutputBuffersAreFourTimesTheInputsAndUnder512BytesRefuseTheConnection) {
  Play(Ramp(2000), 1000);
  Connect();
  auto* out = static_cast<CBaseOutputPin*>(effect->GetPin(1));
  ALLOCATOR_PROPERTIES props{};
  ASSERT_EQ(out->Allocator()->GetProperties(&props), S_OK);
  EXPECT_EQ(props.cbBuffer, 4000);

  EffectGraph small;
  Owned<HarnessSource> tiny;
  Owned<CopyEffect> effect2;
  Owned<CapturingSink> sink2;
  tiny->chunkBytes = tiny->bufferBytes = 100;
  // The input side connects even with tiny buffers. The refusal can only come when the output
  // connects, so the sink is added and connected in separate steps.
  ASSERT_EQ(small.Chain({tiny.Filter(), effect2.Filter()}), S_OK);
  ASSERT_EQ(small.Add(sink2.Filter(), u"sink"), S_OK);
  EXPECT_TRUE(FAILED(small.Connect(effect2.Filter(), sink2.Filter())));
}

TEST_F(CopyGraph, ACoreThatConsumesPartIsFedTheRestAndOneThatOnlyProducesIsCalledAgain) {
  // 1000 frames of 4 bytes fit in one 4000-byte sample, so all the passes below work on the same
  // input.
  const auto samples = Ramp(2 * 1000);
  Play(samples, 4000);
  effect->params().maxConsume = 300;
  effect->params().produceOnlyPasses = 2;
  Connect();
  EXPECT_EQ(Run(), EC_COMPLETE);
  auto got = Int16Of(sink->Bytes());
  // Two passes of three marker frames, then the input whole in passes of 300 frames.
  ASSERT_EQ(got.size(), 12u + samples.size());
  // 0x7777 is 30583, above the ramp's highest possible value of 29999, so a marker cannot be
  // mistaken for input.
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(static_cast<uint16_t>(got[i]), 0x7777);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), got.begin() + 12));
  std::vector<int> offered;
  // The drain at the end of the stream also reaches the core and is left out, since only the
  // offers of real input are compared.
  for (const auto& c : effect->params().calls) {
    if (c.flag != kProcessDrain) offered.push_back(c.offered);
  }
  // Two produce-only passes leave the offer at 1000. The third call sees 1000 again and takes 300,
  // then 700, 400 and finally 100, where less than the maximum is left.
  EXPECT_EQ(offered, (std::vector<int>{1000, 1000, 1000, 700, 400, 100}));
}

// A core that makes no progress would keep the copy loop turning forever, so the loop has to give
// up by itself. Two samples are queued to show that the second is not delivered after the failure.
TEST_F(CopyGraph, ACoreThatNeitherConsumesNorProducesEndsTheLoopWithAFailureAndADebugLine) {
  Play(Ramp(2 * 1000 * 2), 4000);
  effect->params().stall = true;
  Connect();
  // The debug line can come from the streaming thread while this thread reads the text, so both
  // sides take the lock.
  std::mutex lock;
  std::condition_variable said;
  std::string debug;
  auto previous = vs::kernel::SetDebugOutputHook([&](std::string_view text) {
    std::lock_guard guard(lock);
    debug += text;
    said.notify_all();
  });
  LONG code = 0;
  // The failure goes back to the source, which stops delivering: the stream never completes.
  EXPECT_EQ(graph.RunToEnd(&code, 0), E_ABORT);
  {
    std::unique_lock guard(lock);
    // The predicate is tested before sleeping, so a line that was written earlier is not missed.
    EXPECT_TRUE(said.wait_for(guard, std::chrono::seconds(5), [&] { return debug.find("lost") != std::string::npos; }));
  }
  graph.Stop();
  // The hook refers to local variables, so the earlier one goes back before they leave scope, and
  // only after the graph has stopped.
  vs::kernel::SetDebugOutputHook(previous);
  // One call and no retry: the first pass without progress ends the loop.
  EXPECT_EQ(effect->params().calls.size(), 1u);
  EXPECT_EQ(source->delivered.load(), 1);
}

TEST_F(CopyGraph, ATrailingPartialFrameIsDropped) {
  // 1000 frames and two bytes in each of three samples.
  Play(Ramp(2 * 1000 * 3 + 3), 4002);
  Connect();
  EXPECT_EQ(Run(), EC_COMPLETE);
  // 12006 bytes went in and two were cut from each sample. Had the leftovers been carried over,
  // two of them would have formed a 3001st frame.
  EXPECT_EQ(sink->Bytes().size(), 3u * 4000u);
  for (const auto& r : sink->Records()) EXPECT_EQ(r.length % 4, 0);
}

TEST_F(InPlaceGraph, ATrailingPartialFrameIsCutFromTheSample) {
  Play(Ramp(2 * 1000 * 3 + 3), 4002);
  // The temporary array lives until the end of this statement, long enough for the call to read
  // it. The value 1 is added to every sample.
  effect->params().SetParams(std::array{TestBlock{1, 0}}.data());
  Connect();
  EXPECT_EQ(Run(), EC_COMPLETE);
  EXPECT_EQ(sink->Bytes().size(), 3u * 4000u);
  EXPECT_EQ(effect->params().frames, (std::vector<int>{1000, 1000, 1000}));
  const auto got = Int16Of(sink->Bytes());
  // The ramp starts 0, 1, so with 1 added it starts 1, 2.
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[1], 2);
}

// Four samples of 500 frames go in and the core drops every second one, so two arrive. S_FALSE
// must not be taken for an error or for the end of the stream.
TEST_F(InPlaceGraph, SFalseDropsTheSampleAndTheStreamGoesOn) {
  Play(Ramp(2 * 500 * 4), 2000);
  effect->params().dropEvery = 2;
  Connect();
  EXPECT_EQ(Run(), EC_COMPLETE);
  EXPECT_EQ(sink->Records().size(), 2u);
  EXPECT_EQ(sink->EndsOfStream(), 1);
}

TEST_F(CopyGraph, TheDrainRunsUntilTheCoreIsDoneAndEndOfStreamGoesOutOnce) {
  Play(Ramp(2 * 100), 400);
  effect->params().outputBytes = 512;
  effect->params().tailFrames = 300;  // 128 + 128 + 44
  Connect();
  EXPECT_EQ(Run(), EC_COMPLETE);
  const auto records = sink->Records();
  // One record for the 100 input frames, then three for the tail of 300.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].length, 512);
  EXPECT_EQ(records[3].length, 44 * 4);
  // Tail output belongs to no input sample, so there are no times to give it.
  EXPECT_FALSE(records[1].timed);
  EXPECT_EQ(sink->EndsOfStream(), 1);
}

// Without this rule, a core that says it is not done but never writes would keep EndOfStream from
// returning. The single record is the input itself.
TEST_F(CopyGraph, ADrainThatAnswersZeroWithoutOutputEnds) {
  Play(Ramp(2 * 100), 400);
  effect->params().stallDrain = true;
  Connect();
  EXPECT_EQ(Run(), EC_COMPLETE);
  EXPECT_EQ(sink->EndsOfStream(), 1);
  EXPECT_EQ(sink->Records().size(), 1u);
}

TEST_F(CopyGraph, AFailingDrainStillSendsEndOfStreamAndReturnsTheFailure) {
  Play(Ramp(2 * 100), 400);
  Connect();
  EXPECT_EQ(Run(), EC_COMPLETE);
  ASSERT_EQ(sink->EndsOfStream(), 1);
  // The graph still runs: end the stream once more, now with a failing core.
  effect->params().failDrain = true;
  // Called directly on the test's thread. The failure goes to the caller, yet the sink still
  // counts a second end, so a renderer downstream is not left waiting.
  EXPECT_EQ(effect->EndOfStream(), E_FAIL);
  EXPECT_EQ(sink->EndsOfStream(), 2);
}

TEST_F(CopyGraph, ANewInputOfAnotherLayoutReconnectsTheOutput) {
  Play(Ramp(2 * 100), 400);
  Connect();
  EXPECT_EQ(sink->Format().Channels(), 2);
  auto sourceOut = FirstPin(source.Filter(), PINDIR_OUTPUT);
  auto effectIn = FirstPin(effect.Filter(), PINDIR_INPUT);
  // A connection is held by both pins, so each is disconnected in turn. The link from the effect
  // to the sink stays up and still carries stereo.
  ASSERT_EQ(graph.Graph()->Disconnect(sourceOut.Get()), S_OK);
  ASSERT_EQ(graph.Graph()->Disconnect(effectIn.Get()), S_OK);
  source->format = Pcm16(1);
  source->data = BytesOf(Ramp(300));
  ASSERT_EQ(graph.Connect(source.Filter(), effect.Filter()), S_OK);
  // Nobody reconnected the sink: the effect did so when its input turned mono.
  EXPECT_EQ(sink->Format().Channels(), 1);
  EXPECT_EQ(effect->OutputFormat().Channels(), 1);
  EXPECT_EQ(Run(), EC_COMPLETE);
  // 300 mono frames of 2 bytes are 600 bytes.
  EXPECT_EQ(sink->Bytes().size(), 600u);
}

// The 1000 frames arrive as four samples of 250, so the counter adds up within a run. A second run
// without a reset would show 2000.
TEST_F(CopyGraph, CountersCountOneRunAndRestartWithTheNext) {
  Play(Ramp(2 * 1000), 1000);
  Connect();
  EXPECT_EQ(Run(), EC_COMPLETE);
  EXPECT_EQ(effect->FramesIn(), 1000);
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(Run(), EC_COMPLETE);
  EXPECT_EQ(effect->FramesIn(), 1000);
  EXPECT_EQ(effect->FramesOut(), 1000);
}

TEST(EffectShell, AcceptsOnlySixteenBitPcmAndFloatInOneTwoOrSixChannels) {
  auto type = [](const WaveFormat& f) {
    CMediaType mt;
    MediaTypeOf(f, &mt);
    return mt;
  };
  WaveFormat pcm24, pcm8, float64;
  pcm24.SetPcm(44100, 24, 2);
  pcm8.SetPcm(44100, 8, 2);
  float64.SetFloat64(44100, 2);
  // The name is printed with a failing row, as the loop would otherwise not tell which type was
  // misjudged.
  struct Case {
    const char* what;
    CMediaType mt;
    HRESULT expected;
  } cases[] = {
      {"16-bit stereo", type(Pcm16(2)), S_OK},
      {"16-bit mono", type(Pcm16(1)), S_OK},
      {"16-bit 5.1", type(Pcm16(6)), S_OK},
      {"float stereo", type(Float32(2)), S_OK},
      {"extensible 16-bit stereo", type(Extensible(Pcm16(2))), S_OK},
      {"extensible float 5.1", type(Extensible(Float32(6))), S_OK},
      {"24-bit", type(pcm24), E_INVALIDARG},
      {"8-bit", type(pcm8), E_INVALIDARG},
      {"64-bit float", type(float64), E_INVALIDARG},
      {"4 channels", type(Pcm16(4)), E_INVALIDARG},
  };
  for (auto& c : cases) EXPECT_EQ(CheckEffectInputType(&c.mt), c.expected) << c.what;

  CMediaType shortBlock = type(Pcm16(2));
  // 14 bytes is less than the 16 that a PCM format's fields take. This type and the two below
  // differ from an accepted one in a single point.
  shortBlock.cbFormat = 14;
  EXPECT_EQ(CheckEffectInputType(&shortBlock), E_INVALIDARG);
  CMediaType compressed = type(Pcm16(2));
  compressed.SetTemporalCompression(TRUE);
  EXPECT_EQ(CheckEffectInputType(&compressed), E_INVALIDARG);
  CMediaType video = type(Pcm16(2));
  video.SetType(&MEDIATYPE_Video);
  EXPECT_EQ(CheckEffectInputType(&video), E_INVALIDARG);
}

// The output format depends on the input's, so before a connection index 0 and index 1 get the
// same answer. The connection is therefore tested before the upper index.
TEST(EffectShell, TheOutputTypeExistsOnlyOnceTheInputIsConnected) {
  EffectGraph graph;
  Owned<HarnessSource> source;
  Owned<CopyEffect> effect;
  CMediaType mt;
  EXPECT_EQ(effect->GetMediaType(1, &mt), E_UNEXPECTED);
  EXPECT_EQ(effect->GetMediaType(0, &mt), E_UNEXPECTED);
  ASSERT_EQ(graph.Chain({source.Filter(), effect.Filter()}), S_OK);
  // This is a success code, so a caller that lists types has to compare the value and not just
  // test for failure.
  EXPECT_EQ(effect->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(effect->GetMediaType(-1, &mt), E_INVALIDARG);
  ASSERT_EQ(effect->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(WaveFormatOfType(mt).Channels(), 2);
  EXPECT_EQ(WaveFormatOfType(mt).BlockAlign(), 4);
}

TEST(EffectShell, AnswersItsInterfacesAndSetupData) {
  Owned<InPlaceEffect> inPlace;
  Owned<CopyEffect> copy;
  IUnknown* unknown = inPlace->NonDelegatingUnknown();
  ComPtr<ITestParams> params;
  ASSERT_EQ(unknown->QueryInterface(IID_ITestParams, params.ReleaseAndGetVoidAddressOf()), S_OK);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(params.As(&presets), S_OK);
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(unknown->QueryInterface(IID_ISpecifyPropertyPages, pages.ReleaseAndGetVoidAddressOf()), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], CLSID_TestPage);
  // GetPages allocates the array with the COM allocator and the caller frees it.
  CoTaskMemFree(ids.pElems);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(unknown->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetVoidAddressOf()), S_OK);
  CLSID clsid{};
  ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestInPlaceEffect);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 28u);
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(unknown->QueryInterface(IID_IBaseFilter, filter.ReleaseAndGetVoidAddressOf()), S_OK);
  void* none = nullptr;
  EXPECT_EQ(unknown->QueryInterface(IID_ITestParams, nullptr), E_POINTER);
  // The direct-processing interface only where the effect has it.
  EXPECT_EQ(unknown->QueryInterface(IID_IEffectDirectProcess, &none), S_OK);
  // QueryInterface added a reference to this raw pointer, which no ComPtr will give back.
  static_cast<IUnknown*>(none)->Release();
  EXPECT_EQ(copy->NonDelegatingUnknown()->QueryInterface(IID_IEffectDirectProcess, &none), E_NOINTERFACE);

  const AMOVIESETUP_FILTER* setup = inPlace->GetSetupData();
  EXPECT_EQ(setup->dwMerit, static_cast<DWORD>(MERIT_DO_NOT_USE));
  ASSERT_EQ(setup->nPins, 2u);
  EXPECT_EQ(std::u16string(setup->lpPin[0].strName), u"Input");
  EXPECT_TRUE(setup->lpPin[1].bOutput);
  EXPECT_EQ(std::u16string(setup->lpPin[1].strConnectsToPin), u"Input");
  EXPECT_EQ(copy->GetSaveSize(), 28u);
  EXPECT_EQ(std::u16string(static_cast<CBasePin*>(copy->GetPin(0))->Name()), u"Input");
  EXPECT_EQ(std::u16string(static_cast<CBasePin*>(copy->GetPin(1))->Name()), u"Output");
  // Each filter of the library takes the next instance number.
  EXPECT_EQ(copy->InstanceNumber(), inPlace->InstanceNumber() + 1);
}

TEST(EffectShell, PresetsApplyThroughSetParamsAndRefuseIndexesOutsideTheTable) {
  Owned<InPlaceEffect> effect;
  int count = 0;
  ASSERT_EQ(effect->GetPresetCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  TestBlock block{};
  effect->params().GetParams(&block);
  EXPECT_EQ(block.value, 10);  // preset 0, applied by the constructor
  EXPECT_EQ(effect->IsDirty(), S_OK);
  ASSERT_EQ(effect->ApplyPreset(1), S_OK);
  effect->params().GetParams(&block);
  EXPECT_EQ(block.value, 500);
  WCHAR name[16];
  EXPECT_EQ(effect->ApplyPreset(2), E_INVALIDARG);
  // Both ends of the index are tested, as a negative one would pass a check against the count
  // alone.
  EXPECT_EQ(effect->ApplyPreset(-1), E_INVALIDARG);
  EXPECT_EQ(effect->GetPresetName(2, name, 16), E_INVALIDARG);
}

TEST(EffectShell, DirectProcessingRunsTheFloatPathWithoutAGraph) {
  Owned<InPlaceEffect> effect;
  ASSERT_EQ(effect->Begin(2, 48000), S_OK);
  EXPECT_TRUE(effect->Format().IsFloat());
  EXPECT_EQ(effect->Format().FormatTag(), kWaveFormatExtensible);
  EXPECT_EQ(effect->Format().Channels(), 2);
  std::vector<float> buffer = {0.5f, -0.5f, 1.0f, 2.0f};
  ASSERT_EQ(effect->Process(buffer.data(), 2, 0, 0), S_OK);
  // Preset 0 adds 10 to each sample. All four sums are exact in binary, so plain equality is
  // enough, and 12.0 shows that the float path does not clip to 1.
  EXPECT_EQ(buffer, (std::vector<float>{10.5f, 9.5f, 11.0f, 12.0f}));
  // A change waits for the next block, or for ApplyChanges.
  EXPECT_EQ(effect->IsChanged(), S_FALSE);
  EXPECT_EQ(effect->ApplyChanges(0, 0, 0), S_FALSE);
  effect->params().SetParams(std::array{TestBlock{1, 0}}.data());
  EXPECT_EQ(effect->IsChanged(), S_OK);
  EXPECT_EQ(effect->ApplyChanges(0, 0, 0), S_OK);
  EXPECT_EQ(effect->IsChanged(), S_FALSE);
  EXPECT_EQ(effect->params().CoreParams().value, 1);
  // The drain processes nothing.
  EXPECT_EQ(effect->Process(buffer.data(), 2, 1, 0), S_FALSE);
  EXPECT_FALSE(effect->params().Applied());
  EXPECT_EQ(buffer[0], 10.5f);
  // Starts at -1 so that the 0 below must have been written by the call.
  int tail = -1;
  EXPECT_EQ(effect->GetTailLength(100, &tail), S_FALSE);
  EXPECT_EQ(tail, 0);
  EXPECT_EQ(effect->End(), S_OK);
}

}  // namespace
}  // namespace effect_tests
