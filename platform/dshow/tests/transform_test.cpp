// Transforms in graphs: in-place chains sharing one allocator, a copying transform whose output is
// larger than its input, seeking through them, and a source that reconnects itself while running.
#include <gtest/gtest.h>

#include "dshow/tests/graph_fixture.h"
#include "dshow/tests/transform_filters.h"

namespace vs::dshow::testing {
namespace {

using vs::com::ComPtr;

class TransformGraph : public GraphFixture {
 protected:
  void Add(IBaseFilter* filter, const char16_t* name) { ASSERT_EQ(graph->AddFilter(filter, name), S_OK); }
  // Joins the two pins directly, with no filter put in between and the type left to the pins.
  // Attach takes over the reference that FirstPin returns.
  HRESULT Link(IBaseFilter* from, IBaseFilter* to) {
    ComPtr<IPin> out, in;
    out.Attach(FirstPin(from, PINDIR_OUTPUT));
    in.Attach(FirstPin(to, PINDIR_INPUT));
    return graph->ConnectDirect(out.Get(), in.Get(), nullptr);
  }
  // Waits at most 5 seconds. A failed ASSERT leaves only this helper, so the calling test carries
  // on to its own checks.
  void RunToEnd() {
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
  }
};

TEST_F(TransformGraph, AnInPlaceChainSharesTheRenderersAllocator) {
  Held<AddTransform> first(int16_t(1));
  Held<AddTransform> second(int16_t(2));
  Add(source.Filter(), u"Source");
  Add(first.Filter(), u"First");
  Add(second.Filter(), u"Second");
  Add(renderer.Filter(), u"Renderer");
  // An output has no type before its input is connected.
  EXPECT_TRUE(FAILED(Link(second.Filter(), renderer.Filter())));
  // Linked from the source downwards, since each transform needs its input's type before it can
  // offer an output.
  ASSERT_EQ(Link(source.Filter(), first.Filter()), S_OK);
  ASSERT_EQ(Link(first.Filter(), second.Filter()), S_OK);
  ASSERT_EQ(Link(second.Filter(), renderer.Filter()), S_OK);
  // Each new downstream connection reconnected the chain upstream of it onto its allocator.
  IMemAllocator* shared = renderer->Allocator();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(source->stream->Allocator(), shared);
  EXPECT_EQ(first->In()->PeekAllocator(), shared);
  EXPECT_EQ(first->Out()->PeekAllocator(), shared);
  EXPECT_EQ(second->Out()->PeekAllocator(), shared);

  source->stream->SetFrames(10000);
  RunToEnd();
  std::lock_guard guard(renderer->lock);
  // 10000 stereo frames of 2 bytes a channel make 40000 bytes.
  ASSERT_EQ(renderer->bytes.size(), 40000u);
  const auto* values = reinterpret_cast<const int16_t*>(renderer->bytes.data());
  for (int f = 0; f < 10000; ++f) {
    // The 3 is 1 from the first filter plus 2 from the second, so each must have altered every
    // value exactly once.
    ASSERT_EQ(values[f * 2], KnownValue(f, 0) + 3) << f;
    ASSERT_EQ(values[f * 2 + 1], KnownValue(f, 1) + 3) << f;
  }
  // One call for each sample the source filled: none skipped or repeated.
  EXPECT_EQ(first->transformed.load(), source->stream->filled.load());
}

TEST_F(TransformGraph, ACopyingTransformDeliversLargerSamplesFromItsOwnAllocator) {
  Held<WidenTransform> widen;
  Add(source.Filter(), u"Source");
  Add(widen.Filter(), u"Widen");
  Add(renderer.Filter(), u"Renderer");
  ASSERT_EQ(Link(source.Filter(), widen.Filter()), S_OK);
  // The transform offers nothing but 32-bit output, so a renderer limited to 16 bits has to
  // refuse. The same pins then connect once it takes 32.
  renderer->acceptBits = 16;
  EXPECT_EQ(Link(widen.Filter(), renderer.Filter()), VFW_E_NO_ACCEPTABLE_TYPES);
  renderer->acceptBits = 32;
  ASSERT_EQ(Link(widen.Filter(), renderer.Filter()), S_OK);
  ASSERT_NE(widen->OutputAllocator(), widen->InputAllocator());
  ALLOCATOR_PROPERTIES in{}, out{};
  widen->InputAllocator()->GetProperties(&in);
  widen->OutputAllocator()->GetProperties(&out);
  EXPECT_GE(out.cbBuffer, 2 * in.cbBuffer);

  source->stream->SetFrames(9000);
  RunToEnd();
  std::lock_guard guard(renderer->lock);
  // Each frame is now 2 channels of 4 bytes, so 9000 frames give 72000 bytes.
  ASSERT_EQ(renderer->bytes.size(), 9000u * 8);
  const auto* values = reinterpret_cast<const int32_t*>(renderer->bytes.data());
  for (int f = 0; f < 9000; ++f) ASSERT_EQ(values[f * 2 + 1], KnownValue(f, 1) * 65536) << f;
}

TEST_F(TransformGraph, SeekingAndFlushingPassThroughTransforms) {
  // Adding 0 keeps the in-place filter in the chain without changing the data.
  Held<AddTransform> add(int16_t(0));
  Held<WidenTransform> widen;
  Add(source.Filter(), u"Source");
  Add(add.Filter(), u"Add");
  Add(widen.Filter(), u"Widen");
  Add(renderer.Filter(), u"Renderer");
  renderer->acceptBits = 32;
  ASSERT_EQ(Link(source.Filter(), add.Filter()), S_OK);
  ASSERT_EQ(Link(add.Filter(), widen.Filter()), S_OK);
  ASSERT_EQ(Link(widen.Filter(), renderer.Filter()), S_OK);
  source->stream->SetFrames(44100);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  // 44100 frames last one second, which is UNITS in reference time. The query has to travel up
  // through both transforms to the source.
  EXPECT_EQ(duration, UNITS);
  // Paused, the renderer holds a sample: the seek flushes it through both transforms.
  ASSERT_EQ(control->Pause(), S_OK);
  OAFilterState state;
  // Pausing may finish later; waiting here makes sure the renderer has its sample before the seek.
  ASSERT_EQ(control->GetState(5000, &state), S_OK);
  LONGLONG start = UNITS / 2;
  ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  renderer->Clear();
  RunToEnd();
  std::lock_guard guard(renderer->lock);
  // Half a second in is frame 22050, leaving 22050 of the 44100 frames at 8 bytes each, 176400
  // bytes in all.
  EXPECT_EQ(renderer->firstMediaTime, 22050);
  EXPECT_EQ(renderer->total, 22050 * 8);
}

TEST_F(TransformGraph, ASourceReconnectsItsRunningPinThroughTheGraph) {
  Held<DynamicSource> dynamic;
  Held<TypeRecordingRenderer> recorder;
  Add(dynamic.Filter(), u"Dynamic");
  Add(recorder.Filter(), u"Recorder");
  ASSERT_EQ(Link(dynamic.Filter(), recorder.Filter()), S_OK);
  RunToEnd();
  EXPECT_EQ(dynamic->stream.reconnectResult.load(), S_OK);
  std::lock_guard guard(recorder->lock);
  // Matches the stream's defaults: 5 samples with two channels, then 7 with one.
  std::vector<WORD> expected(5, 2);
  expected.insert(expected.end(), 7, 1);
  EXPECT_EQ(recorder->rendered, expected);
  AM_MEDIA_TYPE mt{};
  ComPtr<IPin> in;
  in.Attach(FirstPin(recorder.Filter(), PINDIR_INPUT));
  // Checks the connection itself, not just the samples: after the run the pin's type must be mono.
  // The returned copy owns a format block, so it is freed below.
  ASSERT_EQ(in->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nChannels, 1);
  FreeMediaType(mt);
}

}  // namespace
}  // namespace vs::dshow::testing
