/*
 * Checks critical sections and the interlocked calls, first their exact results on one thread and
 * then their totals under contention. Ownership belongs to a thread, so the checks from outside
 * run on short-lived threads that are joined at once. The contention tests do a fixed number of
 * steps on four threads and compare the sum after all have been joined.
 */
#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

#include "kernel/critical_section.h"
#include "kernel/interlocked.h"

namespace {

// Gives each test an initialised section and deletes it afterwards. A test must leave as often as
// it has entered, so that the section is free by then.
class CriticalSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeCriticalSection(&section_); }
  void TearDown() override { DeleteCriticalSection(&section_); }
  CRITICAL_SECTION section_;
};

TEST_F(CriticalSectionTest, RecursiveAndExclusiveAcrossThreads) {
  EnterCriticalSection(&section_);
  EXPECT_TRUE(TryEnterCriticalSection(&section_));  // the owner enters again
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&section_)); }).join();
  LeaveCriticalSection(&section_);
  // Two entries and one leave: the section is still owned, so another thread must fail.
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&section_)); }).join();
  LeaveCriticalSection(&section_);
  std::thread([&] {
    // A failing ASSERT returns from the lambda, so a thread that did not enter never leaves.
    ASSERT_TRUE(TryEnterCriticalSection(&section_));
    LeaveCriticalSection(&section_);
  }).join();

  // A plain counter changed only inside the section: a lost update or a data race shows.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        EnterCriticalSection(&section_);
        // Entered twice so that the recursion count is tested under contention too. Four threads
        // with 2000 rounds give 8000.
        EnterCriticalSection(&section_);
        ++counter;
        LeaveCriticalSection(&section_);
        LeaveCriticalSection(&section_);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

TEST(CriticalSections, ReinitialisedAfterDelete) {
  CRITICAL_SECTION section;
  // The same memory goes through the full cycle three times, so nothing from a deleted section may
  // disturb the next one.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 4000));
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
  }
  EXPECT_FALSE(InitializeCriticalSectionAndSpinCount(nullptr, 0));
}

TEST(Interlocked, ResultsAndWrapAround) {
  LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 10), 5);
  // Returns the old value, unlike Increment and Decrement, which return the new one.
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 10);
  EXPECT_EQ(value, 13);
  // The new value comes before the one compared with.
  EXPECT_EQ(InterlockedCompareExchange(&value, 20, 99), 13);  // no match: unchanged
  EXPECT_EQ(value, 13);
  EXPECT_EQ(InterlockedCompareExchange(&value, 20, 13), 13);
  EXPECT_EQ(value, 20);
  value = INT32_MAX;
  EXPECT_EQ(InterlockedIncrement(&value), INT32_MIN);
  EXPECT_EQ(InterlockedDecrement(&value), INT32_MAX);

  int a = 0, b = 0;
  PVOID slot = &a;
  EXPECT_EQ(InterlockedExchangePointer(&slot, &b), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &a, &a), &b);  // no match
  EXPECT_EQ(slot, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &a, &b), &b);
  EXPECT_EQ(slot, &a);
}

TEST(Interlocked, CountsFromManyThreads) {
  LONG volatile count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(&count);
        InterlockedExchangeAdd(&count, 2);
        InterlockedDecrement(&count);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Each round adds 1 + 2 - 1 = 2, so 4 x 10000 rounds give 80000. Swapping 0 for 0 serves as an
  // atomic read.
  EXPECT_EQ(InterlockedCompareExchange(&count, 0, 0), 80000);
}

}  // namespace
