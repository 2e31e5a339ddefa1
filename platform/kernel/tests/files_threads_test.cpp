/*
 * Checks two promises under contention from four threads: temporary names don't repeat, and a file
 * opened without sharing has one holder at a time. Threads record what they see in atomics or
 * under a lock, and the checks run after the joins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/tempfiles.h"
#include "testing/test_support.h"

namespace {

TEST(FileThreads, TempNamesStayUniqueAcrossThreads) {
  char folder[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof(folder), folder), 0u);
  std::mutex lock;
  std::set<std::string> names;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        char name[MAX_PATH];
        if (GetTempFileNameA(folder, "thr", 0, name) == 0) {
          ++failures;
          continue;
        }
        // The set drops repeats, so 4 threads with 100 names each reach 400 only if no name came
        // twice.
        std::lock_guard guard(lock);
        names.insert(name);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(names.size(), 400u);
}

TEST(FileThreads, ExclusiveOpensNeverOverlap) {
  const std::string path = vs::testing::TestPath("exclusive");
  vs::testing::WriteFile(path, "");
  std::atomic<int> holders{0}, overlaps{0}, opened{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
          // A sharing violation is the expected refusal; another error is counted as a failure
          // too.
          if (GetLastError() != ERROR_SHARING_VIOLATION) ++overlaps;
          continue;
        }
        ++opened;
        if (holders.fetch_add(1) != 0) ++overlaps;
        DWORD n = 0;
        WriteFile(h, "x", 1, &n, nullptr);
        // Must come before the close: afterwards another thread could open the file and still find
        // the count at 1.
        holders.fetch_sub(1);
        CloseHandle(h);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(opened.load(), 0);
}

}  // namespace
