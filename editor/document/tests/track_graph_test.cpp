// The preview worker's thread: its queue against its destruction.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "editor/document/tests/document_jobs_fixture.h"
#include "editor/document/track_graph.h"

namespace vs::documentjobstest {
namespace {

class TrackGraphTest : public DocumentJobsTest {
 protected:
  // At 44100 frames a second, 88200 frames make the two seconds. The track is selected here
  // because the worker is later given only the multitrack, and a null return is left to the test
  // to assert on.
  CQnMultiTrackDoc* TwoSecondDocument() {
    CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
    if (!doc) return nullptr;
    AddClipTrack(doc, 2, Constant(2, 88200, 3000));
    ComPtr<IMultiTrackSelection> selection;
    doc->GetMultiTrack()->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
    selection->SetSelected(0, 1);
    return doc;
  }
  // Polls up to 2000 times, 5 ms apart, so it gives up after roughly ten seconds. The condition is
  // evaluated once more for the result, so it must bear repeated calls.
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }
};

TEST_F(TrackGraphTest, RunAndStopOnAWorkerNeverStartedDoNothing) {
  TrackGraphIo io;
  io.Run();
  io.Stop();
  EXPECT_FALSE(io.IsStarted());
  EXPECT_EQ(io.CommandsRun(), 0);
}

TEST_F(TrackGraphTest, AWorkerDestroyedWhilePlayingStopsItsThread) {
  CQnMultiTrackDoc* doc = TwoSecondDocument();
  ASSERT_NE(doc, nullptr);
  for (int round = 0; round < 3; ++round) {
    auto io = std::make_unique<TrackGraphIo>();
    ASSERT_EQ(io->Start(doc->GetMultiTrack()), S_OK);
    io->Run();
    // Waiting for one finished command proves the thread is really running before it is stopped.
    ASSERT_TRUE(WaitFor([&] { return io->CommandsRun() >= 1; }));
    io->Stop();
    // Nothing waits after this second Run, so the destruction below can meet a command that is
    // still queued or just starting.
    io->Run();
    io.reset();
  }
}

}  // namespace
}  // namespace vs::documentjobstest
