// The graph source while it streams: into the WaveOut renderer on the null device, looping until
// stopped, and a seek while running.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dshow/audio_renderer.h"
#include "filters/common/tests/capture_renderer.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/graph_source/graph_source_interface.h"

namespace filtertest {
namespace {

class GraphSourceStreamingTest : public FilterTest {
 protected:
  void SetUp() override {
    setenv("VS_AUDIO", "null-fast", 1);
    FilterTest::SetUp();
    source = library.Create(CLSID_GraphSource);
    ASSERT_TRUE(source);
    ASSERT_EQ(source.As(&control), S_OK);
  }
  void TearDown() override {
    graph.reset();
    control = nullptr;
    source = nullptr;
    FilterTest::TearDown();
  }
  FilterLibrary library{"VsGraphSource"};
  ComPtr<IBaseFilter> source;
  ComPtr<IGraphSource> control;
  std::unique_ptr<Graph> graph;
};

TEST_F(GraphSourceStreamingTest, PlaysIntoTheWaveOutRendererToTheEnd) {
  Song song;
  song.Add(Tone("a.wav", 2, 1.5));
  song.Add(Tone("b.wav", 1, 0.5));
  ASSERT_EQ(control->SetMultiTrack(song.multitrack.Get(), 1, 0), S_OK);
  control->SetMode(1);
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(CoCreateInstance(CLSID_AudioRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             renderer.ReleaseAndGetVoidAddressOf()),
            S_OK);
  graph = std::make_unique<Graph>();
  ASSERT_EQ(graph->Chain({source.Get(), renderer.Get()}), S_OK);
  EXPECT_EQ(graph->RunToEnd(), EC_COMPLETE);
  // And again: the readers are made anew and the range is read from its start.
  EXPECT_EQ(graph->RunToEnd(), EC_COMPLETE);
}

TEST_F(GraphSourceStreamingTest, ALoopRunsUntilStoppedAndASeekRestartsTheTimeStamps) {
  Song song;
  song.Add(Tone("short.wav", 2, 0.3));
  ASSERT_EQ(control->SetMultiTrack(song.multitrack.Get(), 1, 1), S_OK);
  control->SetMode(1);
  ASSERT_EQ(control->SetBufferLength(100), S_OK);
  Held<CaptureRenderer> sink;
  sink->keep = false;
  graph = std::make_unique<Graph>();
  ASSERT_EQ(graph->Chain({source.Get(), sink.Filter()}), S_OK);
  ASSERT_EQ(graph->control->Run(), S_OK);
  // Far past the 0.3 s of the range: the stream does not end by itself.
  ASSERT_TRUE(sink->WaitForSamples(20));
  LONG code = 0;
  EXPECT_EQ(graph->events->WaitForCompletion(0, &code), E_ABORT);
  {
    std::lock_guard guard(sink->lock);
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(sink->times[i].first, static_cast<REFERENCE_TIME>(i) * UNITS / 10);
  }
  const size_t before = sink->SampleCount();
  LONGLONG start = 0;
  ASSERT_EQ(graph->seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  // The worker runs again when the seek returns: what comes from here on is the new run.
  ASSERT_TRUE(sink->WaitForSamples(sink->SampleCount() + 3));
  {
    // Samples in flight at the flush may be dropped; after it the stamps start again from 0.
    std::lock_guard guard(sink->lock);
    size_t restart = before;
    while (restart < sink->times.size() && sink->times[restart].first != 0) ++restart;
    ASSERT_LT(restart + 1, sink->times.size());
    for (size_t i = restart + 1; i < sink->times.size(); ++i) {
      EXPECT_GT(sink->times[i].first, sink->times[i - 1].first);
      EXPECT_EQ(sink->times[i].first % (UNITS / 10), 0);
    }
  }
  EXPECT_EQ(graph->control->Stop(), S_OK);
}

}  // namespace
}  // namespace filtertest
