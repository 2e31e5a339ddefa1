// The graph worker's machinery: the chain, connecting with the float-to-PCM fallback and the
// converter rule, disconnecting, and the refusals of AddEffectFilter.
#include <gtest/gtest.h>

#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/kit/program_dll.h"
#include "effects/interfaces/gain_params.h"
#include "effects/interfaces/sample_type_params.h"
#include "filters/common/tests/capture_renderer.h"
#include "filters/graph_source/graph_source_interface.h"

namespace vs::effecthosttest {
namespace {

// Drives a real GraphWorker through building, connecting and taking apart a filter chain. SetUp
// starts a new worker for each test, and Document then gives it and its source the tracks, with
// the source in float mode. A test appends effects with AddEffectFilter, sets the end of the chain
// with UseSink or adds a renderer as its last entry, and calls ConnectChain and DisconnectChain.
// SourceMode, Converters and FilterCount read the outcome from the source and the graph
// themselves.
constexpr CLSID CLSID_TestPass = {0x5A1C0101, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};

class GraphWorkerTest : public EffectHostTest {
 protected:
  void SetUp() override {
    EffectHostTest::SetUp();
    worker = std::make_unique<GraphWorker>(progress_->hwnd);
    ASSERT_EQ(worker->Start(), S_OK);
  }
  void TearDown() override {
    // The worker was given the fixture's progress window and a document's tracks, so it goes
    // before the base class tears down its own part.
    worker.reset();
    EffectHostTest::TearDown();
  }
  // A document of that depth with one selected stereo track, the source set on its mix.
  void Document(WORD bits) {
    doc = MakeDocument(44100, bits);
    ASSERT_NE(doc, nullptr);
    AddClipTrack(doc, 2, Sox("sine 440", 2, 44100, 0.2, bits));
    Select(doc, {0}, 0, 0);
    worker->SetMultiTrack(doc->GetMultiTrack());
    ComPtr<IGraphSource> source;
    ASSERT_EQ(worker->Source()->QueryInterface(IID_IGraphSource, source.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(source->SetMultiTrack(doc->GetMultiTrack(), 1, 0), S_OK);
    // Starting in float mode matters to the tests: a mode of 1 after ConnectChain can then only
    // come from the worker's fallback.
    source->SetMode(kGraphSourceFloatMode);
  }
  ComPtr<IBaseFilter> Plugin(const char* dll, const CLSID& id) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateProgramDllObject(dll, id, IID_IBaseFilter, filter.ReleaseAndGetVoidAddressOf()), S_OK) << dll;
    return filter;
  }
  WORD SourceMode() {
    ComPtr<IGraphSource> source;
    worker->Source()->QueryInterface(IID_IGraphSource, source.ReleaseAndGetVoidAddressOf());
    return source->GetMode();
  }
  // The converters in the graph, by the bits they were set to.
  std::vector<int> Converters() {
    std::vector<int> bits;
    ComPtr<IEnumFilters> filters;
    worker->Graph()->EnumFilters(filters.ReleaseAndGetAddressOf());
    // Next returns something other than S_OK at the end of the list. A new ComPtr in each pass
    // lets go of the previous filter before the next one is fetched.
    for (;;) {
      ComPtr<IBaseFilter> filter;
      if (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
      if (ClassIdOf(filter.Get()) != CLSID_SampleTypeFilter) continue;
      ComPtr<ISampleTypeParams> params;
      filter->QueryInterface(IID_ISampleTypeParams, params.ReleaseAndGetVoidAddressOf());
      int value = 0;
      params->GetBitsPerSample(&value);
      bits.push_back(value);
    }
    return bits;
  }
  size_t FilterCount() {
    size_t count = 0;
    ComPtr<IEnumFilters> filters;
    // Counts the source and the sink as well as the effects, unlike ChainLength.
    worker->Graph()->EnumFilters(filters.ReleaseAndGetAddressOf());
    for (;;) {
      ComPtr<IBaseFilter> filter;
      if (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
      ++count;
    }
    return count;
  }

  std::unique_ptr<GraphWorker> worker;
  CQnMultiTrackDoc* doc = nullptr;
};

TEST_F(GraphWorkerTest, TheConverterRuleAndDisconnectingRemovesOnlyTheConverter) {
  // Without preview the converter takes the document's depth at 8 and 16 bits, and at 32 bits
  // there is none. With preview a 32-bit document is converted to 16.
  const struct {
    WORD bits;
    LONG preview;
    std::vector<int> converters;
  } table[] = {{32, 1, {16}}, {16, 0, {16}}, {32, 0, {}}, {8, 0, {8}}};
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << row.bits << " bits, preview " << row.preview);
    Document(row.bits);
    // One worker serves all rows, so the effect of the row before must go first, or ChainLength
    // would be 2 in the second row.
    worker->ClearChain();
    ASSERT_EQ(worker->AddEffectFilter(Plugin("VsFxGain.dll", CLSID_GainFilter).Get(), 0), S_OK);
    ASSERT_EQ(worker->UseSink(Plugin("VsTrackWriter.dll", CLSID_TracksWriter).Get()), S_OK);
    // Taken with source, effect and sink in place but nothing connected, so an equal count later
    // shows that just the converter was removed.
    const size_t before = FilterCount();
    ASSERT_EQ(worker->ConnectChain(row.preview), S_OK);
    EXPECT_EQ(SourceMode(), kGraphSourceFloatMode);
    EXPECT_EQ(Converters(), row.converters);
    ASSERT_EQ(worker->DisconnectChain(), S_OK);
    EXPECT_TRUE(Converters().empty());
    // The source, the chain and the sink stay.
    EXPECT_EQ(FilterCount(), before);
    EXPECT_EQ(worker->ChainLength(), 1u);
  }
}

TEST_F(GraphWorkerTest, AChainThatTakesOnlyPcmMakesTheSourceSwitchAndConnectAgain) {
  Document(16);
  ASSERT_EQ(worker->AddEffectFilter(Plugin("VsFxGain.dll", CLSID_GainFilter).Get(), 0), S_OK);
  // The PCM-only filter sits behind the gain, so the refusal of float comes from further down the
  // chain than the source's direct neighbour.
  ComPtr<IBaseFilter> pcmOnly = Hold(new PassFilter(CLSID_TestPass, PassFilter::kPcmOnly));
  ASSERT_EQ(worker->AddEffectFilter(pcmOnly.Get(), 0), S_OK);
  ASSERT_EQ(worker->UseSink(Plugin("VsTrackWriter.dll", CLSID_TracksWriter).Get()), S_OK);
  ASSERT_EQ(worker->ConnectChain(0), S_OK);
  EXPECT_EQ(SourceMode(), 1);
  // PCM at the document's depth needs no converter.
  EXPECT_TRUE(Converters().empty());
  ASSERT_EQ(worker->DisconnectChain(), S_OK);

  // A chain that refuses both: the last connection failure, and nothing left connected.
  worker->ClearChain();
  ComPtr<IBaseFilter> nothing = Hold(new PassFilter(CLSID_TestPass, PassFilter::kNothing));
  ASSERT_EQ(worker->AddEffectFilter(nothing.Get(), 0), S_OK);
  ComPtr<IGraphSource> source;
  worker->Source()->QueryInterface(IID_IGraphSource, source.ReleaseAndGetVoidAddressOf());
  // The first half of the test left the source in mode 1. Back in float mode, it has to go through
  // the fallback again before the failure is final.
  source->SetMode(kGraphSourceFloatMode);
  EXPECT_LT(worker->ConnectChain(0), 0);
  EXPECT_EQ(SourceMode(), 1);
  ComPtr<IPin> out, peer;
  ASSERT_EQ(FindPinByDirection(worker->Source(), PINDIR_OUTPUT, out.ReleaseAndGetAddressOf()), S_OK);
  // ConnectedTo fails on a pin without a peer, which shows that the failed attempt was undone at
  // the source.
  EXPECT_LT(out->ConnectedTo(peer.ReleaseAndGetAddressOf()), 0);
}

TEST_F(GraphWorkerTest, ASinkInTheChainConnectsWithoutASinkAndBadFiltersAreRefused) {
  Document(16);
  ASSERT_EQ(worker->AddEffectFilter(Plugin("VsFxGain.dll", CLSID_GainFilter).Get(), 0), S_OK);
  filtertest::Held<filtertest::CaptureRenderer> capture;
  // The flag 1 admits a filter without an output pin as the end of the chain.
  ASSERT_EQ(worker->AddEffectFilter(capture.Filter(), 1), S_OK);
  // The renderer is a chain entry and was not set through UseSink, so Sink stays null and
  // ConnectChain must manage without it.
  EXPECT_EQ(worker->Sink(), nullptr);
  ASSERT_EQ(worker->ConnectChain(0), S_OK);
  ASSERT_EQ(worker->DisconnectChain(), S_OK);

  // No output pin without the sink flag, and no input pin at all: refused, nothing appended.
  filtertest::Held<filtertest::CaptureRenderer> another;
  EXPECT_EQ(worker->AddEffectFilter(another.Filter(), 0), E_FAIL);
  ComPtr<IBaseFilter> source = Plugin("VsGraphSource.dll", CLSID_GraphSource);
  // A source has no input pin to connect to, so even the sink flag does not get it in.
  EXPECT_EQ(worker->AddEffectFilter(source.Get(), 1), E_FAIL);
  // The gain and the first renderer; the two refused filters left no entry behind.
  EXPECT_EQ(worker->ChainLength(), 2u);
  ASSERT_EQ(worker->ClearChain(), S_OK);
  EXPECT_EQ(worker->ChainLength(), 0u);
}

}  // namespace
}  // namespace vs::effecthosttest
