// Never a lost edit: a child performing edits with its journal open is killed at every file event
// of the journal and of the save protocol, and at seeded moments; a fresh process then restores
// the document from what the kill left and must find every edit the child had reported.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "editor/document/tests/child_process.h"
#include "testing/test_support.h"

using namespace vs::editortest;
namespace fs = std::filesystem;

namespace {

struct EditRun {
  int reported = 0;
  long events = 0;
  int status = 0;
};

class CrashRuns : public ::testing::Test {
 protected:
  // In memory where the system has it: these runs prove the order of the writes, not the flushes.
  static const std::string& RunsFolder() {
    static const std::string folder = [] {
      char templ[] = "/dev/shm/vs-crash-XXXXXX";
      if (mkdtemp(templ)) return std::string(templ);
      return vs::testing::TestPath("runs");
    }();
    return folder;
  }
  static void TearDownTestSuite() {
    if (RunsFolder().rfind("/dev/shm/", 0) == 0 && !std::getenv("VS_KEEP_TEST_DIR")) fs::remove_all(RunsFolder());
  }

  std::string NewRoot() {
    static int serial = 0;
    const std::string root = RunsFolder() + "/run-" + std::to_string(serial++);
    fs::remove_all(root);
    for (const char* sub : {"", "/tmp", "/registry", "/config"}) fs::create_directories(root + sub);
    return root;
  }

  // Runs the edit child; with `killAfter` >= 0 the parent kills it, by its pid, `delayUs` after
  // it has reported that many edits.
  EditRun RunEdit(const std::string& root, uint32_t seed, int steps, long killAt, int killAfter = -1, int delayUs = 0,
                  const std::string& log = "-") {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = Spawn({vs::testing::TestBinary("VsEditCrashChild"), "edit", std::to_string(seed), std::to_string(steps),
                             std::to_string(fds[1]), std::to_string(killAt), log},
                            ChildEnvironment(root));
    close(fds[1]);
    EditRun run;
    std::string pending;
    char buffer[512];
    bool killed = false;
    for (;;) {
      const ssize_t n = read(fds[0], buffer, sizeof(buffer));
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        int done = 0;
        long events = 0;
        if (std::sscanf(line.c_str(), "done %d", &done) == 1) run.reported = done;
        if (std::sscanf(line.c_str(), "events %ld", &events) == 1) run.events = events;
      }
      if (!killed && killAfter >= 0 && run.reported >= killAfter) {
        killed = true;
        if (delayUs > 0) {
          timespec pause{0, static_cast<long>(delayUs) * 1000};
          nanosleep(&pause, nullptr);
        }
        kill(pid, SIGKILL);
      }
    }
    close(fds[0]);
    run.status = Wait(pid);
    return run;
  }

  // Restores in a fresh process; empty when everything held, else the child's complaint.
  std::string Verify(const std::string& root, uint32_t seed, int reported) {
    const std::string out = root + "/verify.txt";
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn({vs::testing::TestBinary("VsEditCrashChild"), "verify", std::to_string(seed), std::to_string(reported)},
                            ChildEnvironment(root), fd);
    close(fd);
    const int status = Wait(pid);
    if (status == 0) return {};
    return "exit " + std::to_string(status) + ": " + vs::testing::ReadFile(out);
  }

};

TEST_F(CrashRuns, KillAtEveryFileEventOfTheJournalAndTheSave) {
  const uint32_t seed = 11;
  // The start of the fixed prefix: an append, audio and its store entry, a clip file, a cut, a
  // fold, a rewrite, the save protocol and a new journal's record.
  const int steps = 8;
  const EditRun dry = RunEdit(NewRoot(), seed, steps, 0);
  ASSERT_EQ(dry.status, 0);
  ASSERT_EQ(dry.reported, steps);
  ASSERT_GT(dry.events, 20);
  for (long at = 1; at <= dry.events; ++at) {
    const std::string root = NewRoot();
    const EditRun run = RunEdit(root, seed, steps, at);
    ASSERT_EQ(run.status, 128 + SIGKILL) << "event " << at;
    const std::string failure = Verify(root, seed, run.reported);
    ASSERT_EQ(failure, "") << "killed at event " << at << " after " << run.reported << " edits";
    fs::remove_all(root);
  }
}

TEST_F(CrashRuns, KillAtSeededMoments) {
  const char* given = std::getenv("VS_CRASH_SEED");
  const uint32_t seed = given ? static_cast<uint32_t>(std::stoul(given)) : static_cast<uint32_t>(time(nullptr));
  std::printf("crash seed %u (set VS_CRASH_SEED to repeat)\n", seed);
  std::mt19937 random(seed);
  const int steps = 40;
  for (int run = 0; run < 6; ++run) {
    const std::string root = NewRoot();
    const int after = static_cast<int>(random() % steps);
    const int delay = static_cast<int>(random() % 3000);
    const EditRun edit = RunEdit(root, seed + run, steps, 0, after, delay);
    const std::string failure = Verify(root, seed + run, edit.reported);
    ASSERT_EQ(failure, "") << "seed " << seed << " run " << run << ": killed " << delay << " us after edit " << after
                           << ", " << edit.reported << " reported";
    fs::remove_all(root);
  }
}

TEST_F(CrashRuns, WritesReachTheDiskInOrder) {
  const std::string root = NewRoot();
  const std::string log = root + "/events.log";
  const EditRun run = RunEdit(root, 5, 30, 0, -1, 0, log);
  ASSERT_EQ(run.status, 0);
  std::ifstream in(log);
  std::string line;
  // Files written since the journal was last written, and whether each was flushed since.
  std::map<std::string, bool> unflushed;
  std::string renamedTo;
  bool inStep = false;
  std::map<std::string, bool> journalDirty;
  int journalWrites = 0, renames = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string op, path, other;
    words >> op >> path >> other;
    const std::string name = path.substr(path.rfind('/') + 1);
    const bool journal = name.rfind("VNC", 0) == 0;
    if (op == "begin") {
      inStep = true;
      continue;
    }
    if (op == "end") {
      for (const auto& [file, dirty] : journalDirty) EXPECT_FALSE(dirty) << file << " not flushed before step " << path << " returned";
      EXPECT_TRUE(renamedTo.empty()) << "no folder flush after the rename to " << renamedTo;
      inStep = false;
      continue;
    }
    if (!renamedTo.empty()) {
      EXPECT_EQ(op, "flushdir") << "the rename to " << renamedTo << " is followed by its folder's flush";
      renamedTo.clear();
    }
    if (op == "write" && journal) {
      ++journalWrites;
      for (const auto& [file, dirty] : unflushed) EXPECT_FALSE(dirty) << file << " is written after the journal names it";
      unflushed.clear();
    }
    if ((op == "write" || op == "cut") && journal) journalDirty[path] = true;
    if (op == "flush" && journal) journalDirty[path] = false;
    if (op == "write" && !journal) unflushed[path] = true;
    if (op == "flush" && !journal) unflushed[path] = false;
    if (op == "rename") {
      ++renames;
      EXPECT_FALSE(unflushed[path] || journalDirty[path]) << path << " renamed before it was flushed";
      journalDirty.erase(path);
      renamedTo = other;
    }
    if (op == "delete") journalDirty.erase(path);
  }
  EXPECT_FALSE(inStep);
  EXPECT_GT(journalWrites, 30);
  EXPECT_GT(renames, 1) << "saves and rewrites rename";
}

}  // namespace
