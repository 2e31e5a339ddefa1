// The VST plug-in host: what a plug-in must be before it is used, the guards around its calls,
// and the host filter in the worker's graphs, converting between the stream's samples and the
// plug-in's planar channels in blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/effecthost/vst_host_filter.h"
#include "editor/effecthost/vst_plugin.h"
#include "effects/framework/tests/effect_harness.h"
#include "filters/common/tests/capture_renderer.h"
#include "kernel/float_control.h"
#include "kernel/modules.h"
#include "testing/test_support.h"

namespace vs::effecthosttest {
namespace {

std::string Variant(const std::string& name) { return vs::testing::TestBinary("VsTestVst_" + name + ".so"); }

// Keeps a variant loaded on its own so its counters outlive the plug-in under test.
class VariantProbe {
 public:
  // Loading the same file again yields the library already in the process, so the probe reads the
  // very globals the plug-in under test writes.
  explicit VariantProbe(const std::string& name) : module_(LoadLibraryA(Variant(name).c_str())) {}
  ~VariantProbe() {
    if (module_) FreeLibrary(module_);
  }
  // T must match the symbol's real signature, as nothing checks the cast. The symbol must be
  // exported by the variant, and the pointer is good only while the probe lives.
  template <typename T>
  T Get(const char* symbol) {
    return reinterpret_cast<T>(GetProcAddress(module_, symbol));
  }
  // Only for functions returning int with no arguments; the ones returning intptr_t go through Get
  // with their own type.
  int Call(const char* symbol) { return Get<int (*)()>(symbol)(); }
  void SetParams(float p0, float p1) { Get<void (*)(float, float)>("VsTestVstSetParams")(p0, p1); }

 private:
  HMODULE module_;
};

// The variable belongs to the whole process. A second scope in the same test replaces the first
// one's fault, and the end of either unsets it without bringing back an earlier value.
class ScopedFault {
 public:
  explicit ScopedFault(const char* fault) { setenv("VS_TEST_VST_FAULT", fault, 1); }
  ~ScopedFault() { unsetenv("VS_TEST_VST_FAULT"); }
};

std::shared_ptr<VstPlugin> Load(const std::string& name) {
  std::shared_ptr<VstPlugin> plugin;
  // Starts nonzero, so the check for 0 proves that a successful Load writes it.
  UINT message = 1;
  // A failure is recorded but does not stop the test, because this function has to return a value;
  // callers check the pointer for null.
  EXPECT_EQ(VstPlugin::Load(Variant(name).c_str(), vs::testing::TestBinaryDir().c_str(), &plugin, &message), S_OK);
  EXPECT_EQ(message, 0u);
  return plugin;
}

TEST(VstPluginLoad, RefusesWhatIsNotAPluginInsideTheFolderWithTheDialogsMessage) {
  const std::string folder = vs::testing::TestBinaryDir();
  const std::string links = vs::testing::TestPath("vst_links");
  std::filesystem::create_directories(links);
  // A link left by an earlier run would make create_symlink throw; removing one that is not there
  // is no error.
  std::filesystem::remove(links + "/escape.so");
  std::filesystem::create_symlink(Variant("gain"), links + "/escape.so");
  const struct {
    std::string path, folder;
    const char* fault;
    UINT message;
  } cases[] = {
      {"VsTestVst_gain.so", folder, "", kStringPluginLoadFailed},  // relative: nothing is searched
      {folder + "/VsTestVst_none.so", folder, "", kStringPluginLoadFailed},
      {Variant("gain"), links, "", kStringPluginLoadFailed},  // outside the folder
      {links + "/escape.so", links, "", kStringPluginLoadFailed},  // a link leading out of it
      {Variant("gain"), "", "", kStringPluginLoadFailed},
      {Variant("three"), folder, "", kStringVstNotSupported},
      {Variant("bad"), folder, "magic", kStringVstNotSupported},
      {Variant("bad"), folder, "dispatcher", kStringVstNotSupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " in " + c.folder + " " + c.fault);
    // Set before Load, since the plug-in's entry point reads the fault while it fills in its
    // record.
    ScopedFault fault(c.fault);
    std::shared_ptr<VstPlugin> plugin;
    UINT message = 0;
    EXPECT_EQ(VstPlugin::Load(c.path.c_str(), c.folder.c_str(), &plugin, &message), E_FAIL);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(plugin, nullptr);
  }
  // A library without an entry point.
  std::shared_ptr<VstPlugin> plugin;
  UINT message = 0;
  // This file exists inside the folder, so the answer is the not-supported message and not the
  // load-failed one a missing file gets.
  EXPECT_EQ(VstPlugin::Load(vs::testing::TestBinary("VsShellTestNoEntry.so").c_str(), folder.c_str(), &plugin,
                            &message),
            E_FAIL);
  EXPECT_EQ(message, kStringVstNotSupported);
}

TEST(VstPluginCalls, HostAnswersOpensOnceAndClosesOnceWhenTheLastHolderGoes) {
  VariantProbe probe("gain");
  // The counters are globals of the library and may not start at 0 if it was already in use, so
  // the test checks differences.
  const int opens = probe.Call("VsTestVstOpens"), closes = probe.Call("VsTestVstCloses");
  std::shared_ptr<VstPlugin> plugin = Load("gain");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(probe.Get<intptr_t (*)()>("VsTestVstHostVersion")(), 2400);
  // The plug-in's variable starts at -1, so 0 here is the host's own answer.
  EXPECT_EQ(probe.Get<intptr_t (*)()>("VsTestVstHostTime")(), 0);
  EXPECT_EQ(plugin->Inputs(), 2);
  EXPECT_EQ(plugin->Parameters(), 2);
  EXPECT_EQ(plugin->Programs(), 2);
  // Load calls the entry point but does not open the plug-in; that takes Open, and the second Open
  // below must not reach the plug-in.
  EXPECT_FALSE(plugin->IsOpen());
  plugin->Open();
  plugin->Open();
  EXPECT_EQ(probe.Call("VsTestVstOpens"), opens + 1);
  EXPECT_EQ(probe.Call("VsTestVstBlockSize"), kVstBlockFrames);
  EXPECT_EQ(plugin->GetText(kVstGetParamName, 0), "Gain");
  // The host must refuse the index itself: passed on, 99 would be masked to 3 by the plug-in and
  // give 0.75.
  EXPECT_EQ(plugin->GetParameter(99), 0.0f);
  probe.SetParams(0.5f, 0.5f);

  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CreateVstHostFilter(plugin, filter.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IVstHostFilter> host;
  ASSERT_EQ(filter.As(&host), S_OK);
  LONG channels = 0;
  EXPECT_EQ(host->GetChannels(&channels), S_OK);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(host->GetChannels(nullptr), E_INVALIDARG);
  // ReleaseAndGetAddressOf drops the reference in filter before the call, so from here on host
  // alone keeps the first filter, and through it the plug-in, alive.
  EXPECT_EQ(CreateVstHostFilter(nullptr, filter.ReleaseAndGetAddressOf()), E_INVALIDARG);

  plugin.reset();
  EXPECT_EQ(probe.Call("VsTestVstCloses"), closes);  // the filter still holds it
  // This releases the last reference to the filter, and with it the last holder of the plug-in.
  // The close can still be counted because the probe keeps the library loaded.
  host = nullptr;
  filter = nullptr;
  EXPECT_EQ(probe.Call("VsTestVstCloses"), closes + 1);
}

TEST(VstPluginCalls, OverlongTextsAreCutAndNonFiniteValuesBecomeZero) {
  ScopedFault names("names");
  std::shared_ptr<VstPlugin> plugin = Load("bad");
  ASSERT_NE(plugin, nullptr);
  plugin->Open();
  // The plug-in writes 256 letters and no terminator; what is left is the text size less one place
  // for the terminator.
  EXPECT_EQ(plugin->GetText(kVstGetParamName, 0), std::string(kVstTextSize - 1, 'x'));

  // Takes over from "names" with the plug-in already open, which works because the fault is looked
  // up at each call.
  ScopedFault nan("nan");
  EXPECT_EQ(plugin->GetParameter(0), 0.0f);
  float left[8], right[8], outLeft[8], outRight[8];
  for (int i = 0; i < 8; ++i) left[i] = right[i] = 0.25f;
  float* inputs[] = {left, right};
  float* outputs[] = {outLeft, outRight};
  plugin->Process(inputs, outputs, 8);
  // The plug-in put a NaN in the first frame only. Frame 1 shows that the others are left alone:
  // 0.25 at gain 1 and offset 0 stays 0.25.
  EXPECT_EQ(outLeft[0], 0.0f);
  EXPECT_EQ(outRight[0], 0.0f);
  EXPECT_FLOAT_EQ(outLeft[1], 0.25f);
  // The floating-point exceptions stay masked whatever the plug-in did.
  EXPECT_EQ(_control87(0, 0) & 0x1F, 0x1Fu);
}

TEST(VstHostFilterGraphs, SixteenBitEndsAndTimesAcrossRebuildsWithOneOpenAndOneClose) {
  VariantProbe probe("gain");
  const int opens = probe.Call("VsTestVstOpens"), closes = probe.Call("VsTestVstCloses");
  std::shared_ptr<VstPlugin> plugin = Load("gain");
  ASSERT_NE(plugin, nullptr);
  std::vector<int16_t> ramp(2 * 3000);
  // Steps of 37 run through the 16-bit range and wrap several times. The subtraction is done in
  // size_t and the cast keeps the low 16 bits, so element 0 becomes -32768 and element 1 becomes
  // -32731.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>((i * 37) % 65536 - 32768);
  const struct {
    float p0, p1;  // output = input x 2 p0 + (2 p1 - 1)
    int expected;  // every sample; INT32_MIN: the input itself
  } cases[] = {{0.0f, 1.0f, 32767}, {0.0f, 0.0f, -32768}, {0.5f, 0.5f, INT32_MIN}};
  // The first two cases silence the input and leave an offset of +1 or -1, which must land on
  // 32767 and -32768 without wrapping round. The third has gain 1 and must return each sample
  // exactly, with no rounding error from the trip through float.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p1);
    probe.SetParams(c.p0, c.p1);
    // Each round builds a new filter and graph around the same plug-in. They are gone at the end
    // of the round, but plugin still holds it, so it is neither closed nor opened again in
    // between.
    ComPtr<IBaseFilter> host;
    ASSERT_EQ(CreateVstHostFilter(plugin, host.ReleaseAndGetAddressOf()), S_OK);
    effect_harness::Owned<effect_harness::HarnessSource> source;
    effect_harness::Owned<effect_harness::CapturingSink> sink;
    source->format = effect_harness::Pcm16(2);
    source->data = effect_harness::BytesOf(ramp);
    effect_harness::EffectGraph graph;
    ASSERT_EQ(graph.Chain({source.Filter(), host.Get(), sink.Filter()}), S_OK);
    LONG code = 0;
    ASSERT_EQ(graph.RunToEnd(&code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    graph.Stop();
    const std::vector<int16_t> out = effect_harness::Int16Of(sink->Bytes());
    ASSERT_EQ(out.size(), ramp.size());
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.expected == INT32_MIN ? ramp[i] : c.expected) << i;
    const std::vector<effect_harness::SampleRecord> records = sink->Records();
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records.front().timed);
    EXPECT_EQ(records.front().start, 0);
  }
  EXPECT_EQ(probe.Call("VsTestVstOpens"), opens + 1);
  // The last holder by now, as the filters of all three rounds have been released.
  plugin.reset();
  EXPECT_EQ(probe.Call("VsTestVstCloses"), closes + 1);
}

// A downstream pin may grant smaller buffers than the upstream's samples: an input sample of 10000
// frames goes to the plug-in in blocks of at most its block size and out in two samples, of which
// only the first carries the input's times.
TEST(VstHostFilterGraphs, AnOversizedInputSampleIsSpreadOverBlocksAndSamplesWithTimesOnTheFirst) {
  VariantProbe probe("gain");
  probe.SetParams(0.5f, 0.5f);  // unity
  std::shared_ptr<VstPlugin> plugin = Load("gain");
  ASSERT_NE(plugin, nullptr);
  constexpr LONG kFrames = 10000, kOutFrames = 6000;
  // Two input samples of 10000 stereo frames each, so the times of a second input sample are
  // tested too.
  std::vector<int16_t> ramp(2 * 2 * kFrames);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>((i * 37) % 65536 - 32768);
  ComPtr<IBaseFilter> host;
  ASSERT_EQ(CreateVstHostFilter(plugin, host.ReleaseAndGetAddressOf()), S_OK);
  effect_harness::Owned<effect_harness::HarnessSource> source;
  effect_harness::Owned<effect_harness::CapturingSink> sink;
  source->format = effect_harness::Pcm16(2);
  source->data = effect_harness::BytesOf(ramp);
  // Four bytes to a stereo 16-bit frame, so each source sample carries 40000 bytes.
  source->chunkBytes = source->bufferBytes = kFrames * 4;
  effect_harness::EffectGraph graph;
  ASSERT_EQ(graph.Chain({source.Filter(), host.Get(), sink.Filter()}), S_OK);

  ComPtr<IPin> in;
  ComPtr<IMemInputPin> memory;
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(FindPinByDirection(sink.Filter(), PINDIR_INPUT, in.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(in.As(&memory), S_OK);
  ASSERT_EQ(memory->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
  ALLOCATOR_PROPERTIES request{2, kOutFrames * 4, 1, 0}, actual{};
  // Has to come after Chain, which connects the pins and settles the allocator, and before the
  // run, since an allocator refuses new properties once committed. Each buffer then holds 24000
  // bytes, too few for one input sample.
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);

  // Taken just before the run, so that only this graph's calls are counted.
  const int calls = probe.Call("VsTestVstProcessCalls");
  LONG code = 0;
  ASSERT_EQ(graph.RunToEnd(&code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  graph.Stop();
  // Per input sample: 4096 + 1904 frames into the first output sample, 4000 into the second.
  EXPECT_EQ(probe.Call("VsTestVstProcessCalls") - calls, 2 * 3);
  // Equal and not merely below: 6000 frames do not fit in one block, so a full one must have been
  // passed.
  EXPECT_EQ(probe.Call("VsTestVstMaxFrames"), kVstBlockFrames);
  EXPECT_EQ(effect_harness::Int16Of(sink->Bytes()), ramp);
  const std::vector<effect_harness::SampleRecord> records = sink->Records();
  ASSERT_EQ(records.size(), 4u);
  // In units of 100 ns: 10000 frames at 44100 Hz come to 2267573 after the division drops the
  // fraction, hence the tolerance of 1 below.
  const REFERENCE_TIME sampleTime = static_cast<REFERENCE_TIME>(kFrames) * 10000000 / 44100;
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    // Even records are the full 6000 frames, 24000 bytes; odd ones the remaining 4000, 16000
    // bytes.
    EXPECT_EQ(records[i].length, (i % 2 == 0 ? kOutFrames : kFrames - kOutFrames) * 4);
    EXPECT_EQ(records[i].timed, i % 2 == 0);
    if (records[i].timed) {
      EXPECT_NEAR(records[i].start, static_cast<REFERENCE_TIME>(i / 2) * sampleTime, 1);
    }
  }
}

class VstGraphTest : public EffectHostTest {
 protected:
  void SetUp() override {
    // The base goes first because the worker is built with the window of progress_.
    EffectHostTest::SetUp();
    worker = std::make_unique<GraphWorker>(progress_->hwnd);
    ASSERT_EQ(worker->Start(), S_OK);
  }
  void TearDown() override {
    // The worker goes before the base cleans up, as it was given that window.
    worker.reset();
    EffectHostTest::TearDown();
  }
  void Use(CQnMultiTrackDoc* document) {
    worker->SetMultiTrack(document->GetMultiTrack());
    worker->SetDocument(document);
    worker->SetEditHistory(document->GetHistory());
  }
  // The plug-in is opened here, and the local pointer to it ends with the function, so the
  // returned filter is what keeps it alive. Null means the load failed.
  ComPtr<IBaseFilter> HostFilter(const std::string& name) {
    std::shared_ptr<VstPlugin> plugin = Load(name);
    if (!plugin) return nullptr;
    plugin->Open();
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateVstHostFilter(plugin, filter.ReleaseAndGetAddressOf()), S_OK);
    return filter;
  }
  std::unique_ptr<GraphWorker> worker;
};

TEST_F(VstGraphTest, EachChannelShapeMapsTheStreamOntoThePluginAndBack) {
  const std::vector<BYTE> data = Sox("sine 440", 2, 44100, 0.5);
  const std::vector<int16_t> x = Samples16(data);
  const struct {
    const char* name;
    WORD outChannels;
    bool mixedIn;  // the plug-in has one input: it gets the mean of the two channels
  } cases[] = {{"gain", 2, false}, {"plain", 2, false}, {"mono", 1, true}, {"split", 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
    ASSERT_NE(doc, nullptr);
    AddClipTrack(doc, 2, data);
    Select(doc, {0}, 0, 0);
    Use(doc);
    VariantProbe probe(c.name);
    // Set before the plug-in is loaded by HostFilter. The values last because they are globals of
    // the library the probe holds and the entry point does not reset them.
    probe.SetParams(0.25f, 0.5f);  // half gain, no offset
    ComPtr<IBaseFilter> host = HostFilter(c.name);
    ASSERT_NE(host, nullptr);
    filtertest::Held<filtertest::CaptureRenderer> capture;
    // The places give the order in the chain: the plug-in's filter first, then the renderer that
    // collects its output.
    ASSERT_EQ(worker->AddEffectFilter(host.Get(), 0), S_OK);
    ASSERT_EQ(worker->AddEffectFilter(capture.Filter(), 1), S_OK);
    worker->PostRunToSink(progress_->hwnd);
    worker->WaitReady();
    worker->WaitIdle();
    ASSERT_EQ(worker->Result(), S_OK);
    worker->ClearChain();
    EXPECT_LE(probe.Call("VsTestVstMaxFrames"), kVstBlockFrames);
    EXPECT_EQ(probe.Call("VsTestVstBlockSize"), kVstBlockFrames);

    // Declared after capture, so the lock is released before the renderer that owns it goes away.
    std::lock_guard guard(capture->lock);
    ASSERT_EQ(capture->format.Channels(), c.outChannels);
    // The document is 16-bit, but the samples leave the filter here as float, so they are compared
    // as fractions of full scale. The tolerance of 1e-4 below is about three 16-bit steps.
    ASSERT_TRUE(capture->format.IsFloat());
    const auto* y = reinterpret_cast<const float*>(capture->bytes.data());
    const size_t frames = x.size() / 2;
    // Half a second must come out with no frame lost or added, only the channel count may differ.
    ASSERT_EQ(capture->bytes.size(), frames * c.outChannels * sizeof(float));
    for (size_t i = 0; i < frames; ++i) {
      const float left = x[2 * i] / 32768.0f, right = x[2 * i + 1] / 32768.0f;
      const float mixed = (left + right) * 0.5f;
      for (WORD ch = 0; ch < c.outChannels; ++ch) {
        // Left 16384 and right 0 are 0.5 and 0. Two inputs give 0.25 and 0; a single input gets
        // the mean, 0.25, and each output then has 0.125.
        const float expected = 0.5f * (c.mixedIn ? mixed : (ch == 0 ? left : right));
        ASSERT_NEAR(y[i * c.outChannels + ch], expected, 1e-4f) << i << " " << ch;
      }
    }
  }
}

TEST_F(VstGraphTest, ApplyThroughThePluginOnSixteenBitTracksIsOneUndoableCommand) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> data = Sox("sine 440", 2, 44100, 0.5);
  AddClipTrack(doc, 2, data);
  Select(doc, {0}, 0, 0);
  Use(doc);
  VariantProbe probe("gain");
  probe.SetParams(0.25f, 0.5f);
  ComPtr<IBaseFilter> host = HostFilter("gain");
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(worker->AddEffectFilter(host.Get(), 0), S_OK);
  // The result goes back into the selected track, so no renderer is added behind the plug-in as in
  // the test above.
  worker->SendRenderTracks(progress_->hwnd);
  worker->WaitReady();
  ASSERT_EQ(worker->Result(), S_OK);
  // The whole apply must leave one entry in the undo history.
  EXPECT_EQ(UndoClasses(doc).size(), 1u);
  const std::vector<int16_t> before = Samples16(data), after = Samples16(TrackBytes(doc, 0));
  ASSERT_EQ(after.size(), before.size());
  // Halving an odd sample leaves a fraction: 101 becomes 50.5, and the tolerance of 1 accepts 50
  // or 51.
  for (size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(after[i], before[i] / 2.0, 1.0) << i;
}

}  // namespace
}  // namespace vs::effecthosttest
