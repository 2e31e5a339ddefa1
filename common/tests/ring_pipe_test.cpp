#include "common/pipe/ring_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// True when the future has not finished within a short while: the call is blocked.
template <typename T>
bool Blocked(std::future<T>& f) {
  return f.wait_for(50ms) == std::future_status::timeout;
}

TEST(RingPipe, ProducerAndConsumerKeepEveryByteInOrder) {
  RingPipe pipe(4099);  // odd size so that blocks wrap at every offset
  constexpr size_t kTotal = 3 * 1000 * 1000;
  std::thread producer([&] {
    std::mt19937 random(1);
    std::vector<BYTE> block(20000);
    size_t sent = 0;
    while (sent < kTotal) {
      const size_t n = std::min<size_t>(kTotal - sent, 1 + random() % block.size());
      for (size_t i = 0; i < n; ++i) block[i] = static_cast<BYTE>((sent + i) * 7 + (sent + i) / 251);
      ASSERT_EQ(pipe.Write(block.data(), static_cast<DWORD>(n)), n);
      sent += n;
    }
    pipe.SetEndOfData(1);
  });
  std::mt19937 random(2);
  std::vector<BYTE> block(20000);
  size_t received = 0;
  int endsSeen = 0;
  for (;;) {
    const DWORD asked = 1 + random() % block.size();
    const DWORD got = pipe.Read(block.data(), asked);
    for (DWORD i = 0; i < got; ++i, ++received) {
      ASSERT_EQ(block[i], static_cast<BYTE>(received * 7 + received / 251)) << "at byte " << received;
    }
    if (got < asked) {
      // A short read happens once: at the end, with everything delivered.
      ++endsSeen;
      break;
    }
  }
  producer.join();
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(endsSeen, 1);
  EXPECT_EQ(pipe.IsEnded(), 1);
  BYTE byte;
  EXPECT_EQ(pipe.Read(&byte, 1), 0u);
}

TEST(RingPipe, WriteBeyondCapacityWaitsForTheReader) {
  RingPipe pipe;
  std::vector<BYTE> data(300000, 0x5A);
  auto writer = std::async(std::launch::async, [&] { return pipe.Write(data.data(), 300000); });
  ASSERT_TRUE(Blocked(writer));
  EXPECT_EQ(pipe.GetUsed(), 262144);
  EXPECT_EQ(pipe.GetFree(), 0);
  std::vector<BYTE> out(100000);
  EXPECT_EQ(pipe.Read(out.data(), 100000), 100000u);
  EXPECT_EQ(writer.get(), 300000u);
  EXPECT_EQ(pipe.GetUsed(), 300000 - 100000);
}

TEST(RingPipe, EndMarkEndsAReadWithWhatRemains) {
  RingPipe pipe(64);
  BYTE in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(pipe.Write(in, 10), 10u);
  pipe.SetEndOfData(1);
  EXPECT_EQ(pipe.IsEnded(), 0);  // bytes still there
  BYTE out[1000];
  EXPECT_EQ(pipe.Read(out, 1000), 10u);
  EXPECT_EQ(out[9], 10);
  EXPECT_EQ(pipe.IsEnded(), 1);
  EXPECT_EQ(pipe.Read(out, 1000), 0u);
}

TEST(RingPipe, EndMarkWakesAWaitingReader) {
  RingPipe pipe(64);
  BYTE out[16];
  auto reader = std::async(std::launch::async, [&] { return pipe.Read(out, 16); });
  ASSERT_TRUE(Blocked(reader));
  BYTE in[3] = {7, 8, 9};
  pipe.Write(in, 3);
  ASSERT_TRUE(Blocked(reader));  // three of sixteen: still waiting
  pipe.SetEndOfData(1);
  EXPECT_EQ(reader.get(), 3u);
}

// Nobody reads past the end mark: a write that would wait for room returns with what fitted,
// whether the mark came while it waited or before it began.
TEST(RingPipe, WritesAfterTheEndMarkNeverWaitForRoom) {
  RingPipe pipe(16);
  BYTE in[40] = {};
  BYTE out[40];
  // A writer still waiting is let go by an abort, so that the case fails instead of hanging.
  const auto returns = [&](std::future<DWORD>& writer) {
    const bool ready = writer.wait_for(10s) == std::future_status::ready;
    if (!ready) pipe.Abort(RingPipe::kStopAborted);
    return ready;
  };
  auto waiting = std::async(std::launch::async, [&] { return pipe.Write(in, 40); });
  ASSERT_TRUE(Blocked(waiting));
  pipe.SetEndOfData(1);
  EXPECT_TRUE(returns(waiting));
  EXPECT_EQ(waiting.get(), 16u);
  // Full and ended: nothing fits and nothing waits.
  auto full = std::async(std::launch::async, [&] { return pipe.Write(in, 40); });
  EXPECT_TRUE(returns(full));
  EXPECT_EQ(full.get(), 0u);
  // The reader still gets what came before; a later write fills the room there is and returns.
  EXPECT_EQ(pipe.Read(out, 40), 16u);
  EXPECT_EQ(pipe.IsEnded(), 1);
  auto late = std::async(std::launch::async, [&] { return pipe.Write(in, 40); });
  EXPECT_TRUE(returns(late));
  EXPECT_EQ(late.get(), 16u);
}

TEST(RingPipe, AbortWakesBothSidesUntilResize) {
  RingPipe pipe(16);
  BYTE in[40] = {};
  BYTE out[40];
  auto writer = std::async(std::launch::async, [&] { return pipe.Write(in, 40); });
  ASSERT_TRUE(Blocked(writer));
  pipe.Abort(RingPipe::kStopAborted);
  EXPECT_EQ(writer.get(), 16u);

  RingPipe empty(16);
  auto reader = std::async(std::launch::async, [&] { return empty.Read(out, 40); });
  ASSERT_TRUE(Blocked(reader));
  empty.Abort(RingPipe::kStopAborted);
  EXPECT_EQ(reader.get(), 0u);

  EXPECT_EQ(pipe.GetStopCode(), RingPipe::kStopAborted);
  EXPECT_EQ(pipe.Write(in, 1), 0u);
  EXPECT_EQ(pipe.Read(out, 1), 0u);
  EXPECT_EQ(pipe.Resize(-1), S_OK);
  EXPECT_EQ(pipe.GetStopCode(), 0);
  EXPECT_EQ(pipe.GetUsed(), 0);
  EXPECT_EQ(pipe.GetCapacity(), 16);
  EXPECT_EQ(pipe.Write(in, 4), 4u);
}

// Bytes are copied in and out with the lock let go: a Resize, from a third thread, waits for
// the copies in flight before the buffer is replaced, and every side returns.
TEST(RingPipe, ResizeDuringTransfersWaitsForTheCopiesInFlight) {
  for (int round = 0; round < 20; ++round) {
    RingPipe pipe(1 << 16);
    std::atomic<bool> done{false};
    std::vector<BYTE> in(1 << 20, 0x33), out(1 << 20);
    std::thread writer([&] {
      while (!done) pipe.Write(in.data(), static_cast<DWORD>(in.size()));
    });
    std::thread reader([&] {
      while (!done) pipe.Read(out.data(), static_cast<DWORD>(out.size()));
    });
    std::this_thread::sleep_for(1ms);
    EXPECT_EQ(pipe.Resize(round % 2 ? 1 << 15 : 1 << 17), S_OK);
    std::this_thread::sleep_for(1ms);
    done = true;
    pipe.Abort(RingPipe::kStopAborted);
    writer.join();
    reader.join();
    for (BYTE b : out) ASSERT_TRUE(b == 0x33 || b == 0) << "only bytes the writer wrote come out";
  }
}

TEST(RingPipe, WritesEndingAtTheBufferEndWrapToItsStart) {
  RingPipe pipe(8);
  BYTE in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BYTE out[8] = {};
  ASSERT_EQ(pipe.Write(in, 8), 8u);
  ASSERT_EQ(pipe.Read(out, 8), 8u);
  // Both positions are back at the start: the next six bytes come out unbroken.
  ASSERT_EQ(pipe.Write(in + 2, 6), 6u);
  ASSERT_EQ(pipe.Read(out, 4), 4u);
  ASSERT_EQ(pipe.Write(in, 6), 6u);  // wraps
  ASSERT_EQ(pipe.Read(out, 8), 8u);
  const BYTE expected[8] = {7, 8, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::vector<BYTE>(out, out + 8), std::vector<BYTE>(expected, expected + 8));
}

TEST(RingPipe, ResizeChangesCapacityAndEmpties) {
  RingPipe pipe(8);
  BYTE in[8] = {};
  pipe.Write(in, 5);
  pipe.SetEndOfData(1);
  EXPECT_EQ(pipe.Resize(32), S_OK);
  EXPECT_EQ(pipe.GetCapacity(), 32);
  EXPECT_EQ(pipe.GetFree(), 32);
  EXPECT_EQ(pipe.IsEnded(), 0);
  EXPECT_EQ(pipe.Resize(0), S_OK);  // no size: keeps the capacity
  EXPECT_EQ(pipe.GetCapacity(), 32);
}

}  // namespace
