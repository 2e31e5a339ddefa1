// The burn object between its caller's threads and its worker: status polls and Cancel from
// another thread while a job runs, and the object's end during a job.
#include <atomic>

#include "cd/burn/tests/burn_fixture.h"

namespace {

using namespace cdburn::testing;

TEST_F(BurnJobTest, AnotherThreadPollsAndCancelsWhileTheWorkerRuns) {
  Start();
  vs::cd::kit::SetRate(letter_, 300);
  const auto wavs = Wavs();
  const SimpleTrackEntry tracks[] = {{wavs[0].c_str()}, {wavs[1].c_str()}};
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 2, true, true, false, 0), 0);
  std::atomic<bool> sawProgress{false};
  std::thread poller([&] {
    int32_t done = 0, total = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (burn_->GetStatus(&done, &total) == cd_burn::kRunning && std::chrono::steady_clock::now() < until) {
      if (done > 0 && !sawProgress) {
        sawProgress = true;
        burn_->Cancel();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  poller.join();
  EXPECT_TRUE(sawProgress);
  EXPECT_EQ(burn_->GetStatus(nullptr, nullptr), cd_burn::kStopped);
}

TEST_F(BurnJobTest, DestroyDuringAJobWaitsForTheWorker) {
  Start();
  vs::cd::kit::SetRate(letter_, 150);
  const auto wavs = Wavs();
  const SimpleTrackEntry tracks[] = {{wavs[0].c_str()}};
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 1, true, true, false, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  burn_->Destroy();
  burn_ = nullptr;
}

}  // namespace
