// The render graph over a real engine multitrack and the program's filters: one instance per
// track in order, the target format, the selection kept, and the private multitrack of a list.
#include <gtest/gtest.h>

#include "editor/effecthost/render_engine.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "engine/core/engine_exports.h"

namespace vs::effecthosttest {
namespace {

// Renders tracks into a list of stream instances and judges the result by format, size, order and
// track id, not by the samples. Two ways in are covered: RenderGraph over a multitrack, and
// RenderEngine::CreateMultiTrack over a request that carries a list of instances. In both, the
// test creates the output list first and the renderer adds to it. Contents then flattens that list
// into Rendered rows for the checks.
struct Rendered {
  WORD channels;
  WORD bits;
  DWORD rate;
  int64_t bytes;
  DWORD trackId;
};

// Rewinds first, since the list keeps a read position, then collects rows until Next answers
// anything but S_OK. An empty list gives an empty vector.
std::vector<Rendered> Contents(IEnumStreamInstance* list) {
  std::vector<Rendered> out;
  list->Reset();
  for (;;) {
    ComPtr<IStreamInstance> instance;
    DWORD id = 0;
    if (list->Next(instance.ReleaseAndGetAddressOf(), &id) != S_OK) break;
    StreamInstanceKey key{};
    instance->GetKey(&key);
    int64_t size = 0;
    instance->GetDataSize(&size);
    out.push_back({key.channels, key.bitsPerSample, key.sampleRate, size, id});
  }
  return out;
}

class RenderGraphTest : public EffectHostTest {};

TEST_F(RenderGraphTest, EveryTrackInOrderAtTheTargetFormatWithTheSelectionKept) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, Sox("sine 440", 2, 44100, 0.5));
  // The 1000 given here must not lengthen the result: at 48 kHz it would add about 1088 frames,
  // far beyond the tolerance of 64.
  AddClipTrack(doc, 1, Sox("sine 220", 1, 44100, 0.25), 1000);
  // Only track 1 and a short range are selected, yet both tracks are expected whole, so the render
  // must not be limited by the selection.
  Select(doc, {1}, 100, 900);
  ComPtr<IMultiTrackSelection> selection;
  ASSERT_EQ(doc->GetMultiTrack()->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf()), S_OK);
  int64_t before[2] = {};
  selection->GetSelection(&before[0], &before[1]);

  for (LONG bits : {16, 32}) {
    ComPtr<IEnumStreamInstance> out;
    ASSERT_EQ(VnCreateEnumStreamInstance(out.ReleaseAndGetAddressOf()), S_OK);
    RenderGraph graph;
    ASSERT_EQ(graph.Render(doc->GetMultiTrack(), 48000, bits, progress_->hwnd, 0, 8, out.Get()), S_OK);
    const std::vector<Rendered> rendered = Contents(out.Get());
    ASSERT_EQ(rendered.size(), 2u);
    EXPECT_EQ(rendered[0].channels, 2);
    EXPECT_EQ(rendered[1].channels, 1);
    // 2 or 4 bytes a sample: the stereo half second of 24000 frames takes about 96000 bytes at 16
    // bits and 192000 at 32.
    const int64_t sampleBytes = bits / 8;
    for (const Rendered& r : rendered) {
      EXPECT_EQ(r.rate, 48000u);
      EXPECT_EQ(r.bits, bits);
    }
    // 0.5 s and 0.25 s at 48 kHz, give or take the converter's edges.
    EXPECT_NEAR(static_cast<double>(rendered[0].bytes) / (2 * sampleBytes), 24000, 64);
    EXPECT_NEAR(static_cast<double>(rendered[1].bytes) / sampleBytes, 12000, 64);
    EXPECT_EQ(rendered[0].trackId, static_cast<DWORD>(doc->TrackIdOfIndex(0)));
    EXPECT_EQ(rendered[1].trackId, static_cast<DWORD>(doc->TrackIdOfIndex(1)));
  }
  int64_t after[2] = {};
  selection->GetSelection(&after[0], &after[1]);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  for (LONG t = 0; t < 2; ++t) {
    LONG on = 0;
    selection->IsSelected(t, &on);
    EXPECT_EQ(on != 0, t == 1);
  }
  // Progress: opened with the resampling text, finished at 100.
  ASSERT_FALSE(progress_->notices.empty());
  // The notices of both renders pile up in one list, so the front belongs to the 16-bit pass and
  // the back to the 32-bit one.
  EXPECT_EQ(progress_->notices.front().code, kNoticeOpen);
  EXPECT_EQ(progress_->notices.front().text, "Resampling the data...");
  EXPECT_EQ(progress_->notices.back().code, kNoticeFinished);
  EXPECT_EQ(progress_->notices.back().percent, 100);
}

TEST_F(RenderGraphTest, AnEmptyMultitrackGivesNothing) {
  ComPtr<IMultiTrack> multitrack;
  ASSERT_EQ(VnCreateMultiTrack(multitrack.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IEnumStreamInstance> out;
  ASSERT_EQ(VnCreateEnumStreamInstance(out.ReleaseAndGetAddressOf()), S_OK);
  RenderGraph graph;
  // With no tracks to render, the call succeeds without a progress window and adds nothing to the
  // list.
  EXPECT_EQ(graph.Render(multitrack.Get(), 48000, 16, nullptr, 0, 8, out.Get()), S_OK);
  EXPECT_TRUE(Contents(out.Get()).empty());
}

TEST_F(RenderGraphTest, CreateMultiTrackConvertsAListOfInstances) {
  const std::vector<BYTE> stereo = Sox("sine 300", 2, 22050, 0.4);
  const std::vector<BYTE> mono = Sox("sine 500", 1, 22050, 0.2);
  ComPtr<IEnumStreamInstance> input, output;
  ASSERT_EQ(VnCreateEnumStreamInstance(input.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(VnCreateEnumStreamInstance(output.ReleaseAndGetAddressOf()), S_OK);
  // Both instances are added with id 0, so the checks tell them apart by channel count and
  // position.
  ASSERT_EQ(input->Add(Instance(stereo, 2, 22050, 16).Get(), 0), S_OK);
  ASSERT_EQ(input->Add(Instance(mono, 1, 22050, 16).Get(), 0), S_OK);
  RenderRequest request;
  request.input = input.Get();
  request.sourceRate = 22050;
  request.sourceBits = 16;
  request.output = output.Get();
  request.targetRate = 44100;
  request.targetBits = 32;
  request.quality = 8;
  ASSERT_EQ(RenderEngine::CreateMultiTrack(request), S_OK);
  const std::vector<Rendered> rendered = Contents(output.Get());
  ASSERT_EQ(rendered.size(), 2u);
  EXPECT_EQ(rendered[0].channels, 2);
  EXPECT_EQ(rendered[1].channels, 1);
  EXPECT_EQ(rendered[0].bits, 32);
  EXPECT_EQ(rendered[0].rate, 44100u);
  // A stereo frame of 32-bit samples takes 8 bytes and a mono one 4, so about 17640 and 8820
  // frames are expected.
  EXPECT_NEAR(static_cast<double>(rendered[0].bytes) / 8, 0.4 * 44100, 64);
  EXPECT_NEAR(static_cast<double>(rendered[1].bytes) / 4, 0.2 * 44100, 64);
}

}  // namespace
}  // namespace vs::effecthosttest
