// A recording take killed while its files grow comes back from its recording journal with every
// reported block; a take that ended normally comes back once, from its edit journal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "editor/document/tests/child_process.h"
#include "testing/test_support.h"

using namespace vs::editortest;
namespace fs = std::filesystem;

namespace {

constexpr int kBlocks = 12;

struct Take {
  int reported = -1;  // blocks reported; -1 before the journal
  int status = 0;
};

class RecordingTakes : public ::testing::Test {
 protected:
  std::string NewRoot() {
    static int serial = 0;
    const std::string root = vs::testing::TestPath("take-" + std::to_string(serial++));
    fs::remove_all(root);
    for (const char* sub : {"", "/tmp", "/registry", "/config"}) fs::create_directories(root + sub);
    return root;
  }

  // Runs a take and kills it by its pid once `killAfter` blocks were reported (0: right after the
  // journal, before any block), just as it starts writing the next; with `finish`, once it has
  // journaled the take's step.
  Take RunTake(const std::string& root, int killAfter, bool finish) {
    int report[2], go[2];
    EXPECT_EQ(pipe(report), 0);
    EXPECT_EQ(pipe(go), 0);
    const pid_t pid = Spawn({vs::testing::TestBinary("VsRecordingTakeChild"), "take", std::to_string(report[1]),
                             std::to_string(go[0]), std::to_string(kBlocks), finish ? "1" : "0"},
                            ChildEnvironment(root));
    close(report[1]);
    close(go[0]);
    Take take;
    std::string pending;
    char buffer[256];
    bool killed = false;
    for (;;) {
      const ssize_t n = read(report[0], buffer, sizeof(buffer));
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        int block = 0;
        if (line == "journal") take.reported = 0;
        if (std::sscanf(line.c_str(), "block %d", &block) == 1) take.reported = block + 1;
        const bool last = finish ? line == "pushed" : take.reported == killAfter;
        if (killed) continue;
        // Before the first block, and between the journaled step and the recording journal's end,
        // it is killed where it waits.
        if (last && (finish || killAfter == 0)) {
          kill(pid, SIGKILL);
          killed = true;
          continue;
        }
        // Let it start the next block, and kill it while it writes.
        if (write(go[1], "g", 1) != 1) break;
        if (last) {
          kill(pid, SIGKILL);
          killed = true;
        }
      }
    }
    close(report[0]);
    close(go[1]);
    take.status = Wait(pid);
    return take;
  }

  std::string Verify(const std::string& root, int reported, bool finish) {
    const std::string out = root + "/verify.txt";
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn({vs::testing::TestBinary("VsRecordingTakeChild"), "verify", std::to_string(reported),
                             finish ? "1" : "0"},
                            ChildEnvironment(root), fd);
    close(fd);
    const int status = Wait(pid);
    if (status == 0) return {};
    return "exit " + std::to_string(status) + ": " + vs::testing::ReadFile(out);
  }
};

TEST_F(RecordingTakes, AKilledTakeComesBackFromItsRecordingJournal) {
  for (int killAfter : {0, 1, 4, 9}) {
    SCOPED_TRACE(killAfter);
    const std::string root = NewRoot();
    const Take take = RunTake(root, killAfter, false);
    ASSERT_EQ(take.status, 128 + SIGKILL);
    // It may have finished the block it was writing before the kill landed, and reported it.
    ASSERT_GE(take.reported, killAfter);
    ASSERT_LE(take.reported, killAfter + 1);
    EXPECT_EQ(Verify(root, take.reported, false), "");
    fs::remove_all(root);
  }
}

TEST_F(RecordingTakes, AFinishedTakeComesBackOnce) {
  // Killed after the "Record" step was journaled, before the recording journal was deleted.
  const std::string root = NewRoot();
  const Take take = RunTake(root, kBlocks, true);
  ASSERT_EQ(take.status, 128 + SIGKILL);
  ASSERT_EQ(take.reported, kBlocks);
  EXPECT_EQ(Verify(root, kBlocks, true), "");
  fs::remove_all(root);
}

}  // namespace
