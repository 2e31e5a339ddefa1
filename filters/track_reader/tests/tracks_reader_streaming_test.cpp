// The tracks reader looping until the graph is stopped.
#include <gtest/gtest.h>

#include "filters/common/tests/capture_renderer.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/track_reader/tracks_reader_interface.h"

namespace filtertest {
namespace {

class TracksReaderStreamingTest : public FilterTest {};

TEST_F(TracksReaderStreamingTest, ALoopKeepsTheStreamRunningUntilStopped) {
  FilterLibrary library("VsTrackReader");
  Song song;
  song.Add(Tone("loop.wav", 2, 0.25));
  {
    ComPtr<IBaseFilter> filter = library.Create(CLSID_TracksReader);
    ComPtr<ITracksReader> reader;
    ASSERT_EQ(filter.As(&reader), S_OK);
    ASSERT_EQ(reader->SetMultiTrack(song.multitrack.Get()), S_OK);
    reader->SetMixChannels(2);
    reader->SetLoop(1);
    // With buffers of 100 ms, the 0.25 s tone fills about three in one pass. Twelve samples are
    // some 1.2 s of sound, which only looping can supply.
    ASSERT_EQ(reader->SetBufferLength(100), S_OK);
    Held<CaptureRenderer> sink;
    // Only the number of samples matters here, so their bytes need not be kept.
    sink->keep = false;
    Graph graph;
    ASSERT_EQ(graph.Chain({filter.Get(), sink.Filter()}), S_OK);
    ASSERT_EQ(graph.control->Run(), S_OK);
    ASSERT_TRUE(sink->WaitForSamples(12)) << "past the 0.25 s range";
    LONG code = 0;
    // A timeout of 0 merely polls: E_ABORT says that no completion has been signalled, so the
    // stream is still running.
    EXPECT_EQ(graph.events->WaitForCompletion(0, &code), E_ABORT);
    EXPECT_EQ(graph.control->Stop(), S_OK);
  }
}

}  // namespace
}  // namespace filtertest
