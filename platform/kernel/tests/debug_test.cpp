/*
 * Checks where debug output goes: to the hook whatever VS_DEBUG says, and to stderr when it is
 * set. The second test swaps hooks while three threads write. The hook is shared by the whole
 * process, so both tests take theirs out before the locals it captures go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kernel/debug.h"

namespace {

TEST(DebugOutput, StderrOnlyWithVsDebugHookAlways) {
  std::vector<std::string> seen;
  auto previous = vs::kernel::SetDebugOutputHook([&](std::string_view text) { seen.emplace_back(text); });
  struct Case {
    bool debug;
    const char* text;
    std::string stderrText;
  } cases[] = {
      {false, "quiet line\n", ""},
      {true, "loud line\n", "loud line\n"},
  };
  for (const auto& c : cases) {
    if (c.debug) {
      // The variable changes between calls in one process, so a value remembered from the first
      // call would fail the second case.
      setenv("VS_DEBUG", "1", 1);
    } else {
      unsetenv("VS_DEBUG");
    }
    ::testing::internal::CaptureStderr();
    OutputDebugStringA(c.text);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderrText) << c.text;
  }
  unsetenv("VS_DEBUG");
  OutputDebugStringA(nullptr);
  OutputDebugString("");
  // The null and the empty text add one entry between them.
  EXPECT_EQ(seen, (std::vector<std::string>{"quiet line\n", "loud line\n", ""}));

  // Removing the hook hands it back; afterwards it receives nothing.
  auto mine = vs::kernel::SetDebugOutputHook(std::move(previous));
  ASSERT_TRUE(mine);
  OutputDebugStringA("after\n");
  EXPECT_EQ(seen.size(), 3u);
}

TEST(DebugOutput, HookMayBeReplacedWhileThreadsWrite) {
  std::atomic<int> received{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 3; ++i) {
    writers.emplace_back([&] {
      while (!stop) OutputDebugStringA("line\n");
    });
  }
  for (int i = 0; i < 200; ++i) {
    vs::kernel::SetDebugOutputHook([&](std::string_view) { ++received; });
    // A hook that writes debug output itself must not deadlock.
    vs::kernel::SetDebugOutputHook([&](std::string_view text) {
      // The nested text differs from "line\n", so the recursion ends after one level.
      if (text == "line\n") OutputDebugStringA("nested\n");
    });
  }
  // This counting hook stays installed, so the wait below ends even if no writer met the
  // short-lived ones. The writers must still be running then, so stop is set afterwards.
  vs::kernel::SetDebugOutputHook([&](std::string_view) { ++received; });
  while (received == 0) std::this_thread::yield();
  stop = true;
  for (auto& w : writers) w.join();
  vs::kernel::SetDebugOutputHook({});
  SUCCEED();
}

}  // namespace
