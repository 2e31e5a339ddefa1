// The kit's job thread against another thread that polls it and stops it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cd/tests/pz_kit_fixture.h"

namespace {

using namespace vs::cd::testing;

// Records a 2000-sector track on a simulated drive while a second thread polls the job through its
// handle. Past position 100 that thread stops the job, and the poll, the input's own state and its
// close are then checked.
TEST_F(KitTest, AJobPolledAndStoppedFromAnotherThread) {
  Add(Recorder("thread", "disc = blank cdrw"));
  const uint32_t h = Handle();
  vs::cd::kit::SetRate(Letter(), 20000);
  const uint32_t input = Record(h, {{WriteWav("t.wav", Samples(2000 * 2352, 4)), 150, ""}}, 1);
  std::atomic<int32_t> seen{0};
  std::thread poller([h, &seen] {
    int32_t position = 0, total = 0, state = PZ_RUNNING;
    while ((state = PzComoVa(h, nullptr, &position, &total, nullptr, nullptr)) == PZ_RUNNING) {
      // Can send the stop repeatedly, until the state leaves PZ_RUNNING.
      if (position > 100) PzStop(h);
      std::this_thread::yield();
    }
    seen = state;
  });
  poller.join();
  EXPECT_EQ(seen.load(), PZ_ABORTED);
  EXPECT_EQ(PzInputComoVa(input, nullptr, nullptr, nullptr), PZ_ABORTED);
  EXPECT_EQ(PzInputClose(input), PZ_OK);
}

}  // namespace
