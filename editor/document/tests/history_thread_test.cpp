// The graph worker records its result with Push while the user-interface thread waits for it: the
// history has no lock, so the wait must be what orders the two threads' use of it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "editor/document/clip_commands.h"
#include "editor/document/testing/test_document.h"

using namespace vs::editortest;

namespace {

TEST(HistoryThreads, WorkerPushWhileTheInterfaceWaits) {
  RegisterTestCommands();
  TestDocument doc;
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
  track->InsertClip(ClipOf(MakeInstance(4000).Get()).Get(), 0, 0);
  ASSERT_EQ(doc.StartJournal(), S_OK);
  for (int round = 0; round < 20; ++round) {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    HRESULT pushed = E_FAIL;
    // The worker does the processing and records it; the interface thread waits meanwhile.
    std::thread worker([&] {
      ComPtr<IEditCommand> result;
      result.Attach(new DeleteClipCommand("Process", &doc, 0, 10, 3));
      HRESULT r = result->Execute();
      if (r >= 0) r = doc.GetHistory()->Push(result.Get(), 1);
      std::lock_guard<std::mutex> hold(lock);
      pushed = r;
      done = true;
      finished.notify_one();
    });
    {
      std::unique_lock<std::mutex> hold(lock);
      finished.wait(hold, [&] { return done; });
    }
    worker.join();
    ASSERT_EQ(pushed, S_OK);
    if (round % 3 == 2) {
      ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
    }
  }
  EXPECT_EQ(doc.GetTrackExtent(0, 0), 4000 - 3 * 14);
  EXPECT_GE(ListJournal(doc.JournalPath()).size(), 14u);
}

}  // namespace
