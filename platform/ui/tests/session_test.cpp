// The desktop session's end reaches a program's windows: SIGTERM asks them, and ends the program
// only when they let it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/test_support.h"

namespace {

// Waits until the log holds `line` (or a while has passed); answers the log.
std::string WaitForLine(const std::string& log, const std::string& line) {
  std::string text;
  // At most 1000 rounds of 10 ms, about ten seconds. The newline is part of the search, so a
  // half-written line doesn't match. On a timeout the text read last is returned and the caller's
  // comparison fails.
  for (int i = 0; i < 1000; ++i) {
    text = vs::testing::ReadFile(log);
    if (text.find(line + "\n") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

// Returns only after "ready" or the timeout, so that SIGTERM finds a window to ask.
int Start(const std::string& mode, const std::string& log) {
  const int pid = vs::testing::StartChild({vs::testing::TestBinary("VsSessionChild"), mode, log});
  EXPECT_GT(pid, 0);
  EXPECT_NE(WaitForLine(log, "ready").find("ready\n"), std::string::npos) << mode;
  return pid;
}

TEST(SessionEnd, SigtermAsksTheWindowsAndEndsTheProgramWhenTheyAgree) {
  const std::string log = vs::testing::TestPath("agree.log");
  const int pid = Start("plain-yes", log);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(vs::testing::WaitChild(pid), 0);
  // A full comparison, so the query must come before the end message and each must appear once.
  EXPECT_EQ(vs::testing::ReadFile(log), "ready\nquery\nend 1\n");
}

TEST(SessionEnd, AWindowThatRefusesKeepsTheProgramGoing) {
  const std::string log = vs::testing::TestPath("refuse.log");
  const int pid = Start("plain-no", log);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // The "end 0" line is the sign that the refusal has been processed; checking the process before
  // it would prove nothing.
  EXPECT_EQ(WaitForLine(log, "end 0"), "ready\nquery\nend 0\n");
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running, and its pid if it had
  // exited.
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "still running";
  ::kill(pid, SIGKILL);
  // Reaps the killed child, so that no zombie is left.
  vs::testing::WaitChild(pid);
}

TEST(SessionEnd, TheFrameworksMainFrameRunsExitInstance) {
  const std::string log = vs::testing::TestPath("framework.log");
  const int pid = Start("framework", log);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(vs::testing::WaitChild(pid), 0);
  // The frame doesn't use the plain modes' procedure, so no query or end line appears; the
  // exit-instance line shows that the application shut down through ExitInstance.
  EXPECT_EQ(vs::testing::ReadFile(log), "ready\nexit-instance\n");
}

}  // namespace
