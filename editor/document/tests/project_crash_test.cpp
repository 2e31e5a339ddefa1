// Saves of a project of some megabytes, killed with SIGKILL at seeded file events of a save that
// replaces an older one and elsewhere: the target is the old or the new file
// whole, both readers open it, and the journal brings back every edit the child reported.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "editor/document/tests/child_process.h"
#include "modules/testing/reader_support.h"
#include "testing/test_support.h"

using namespace vs::editortest;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSeed = 11;
// The script's prefix: saves at edits 6 and 12, the second replacing the first.
constexpr int kSteps = 13;

struct EditRun {
  int reported = 0;
  long events = 0;
  std::vector<std::pair<long, long>> saves;
  int status = 0;
};

class ProjectCrash : public ::testing::Test {
 protected:
  static std::string NewRoot() {
    static int serial = 0;
    const std::string root = vs::testing::TestPath("runs/run-" + std::to_string(serial++));
    fs::remove_all(root);
    for (const char* sub : {"", "/tmp", "/registry", "/config"}) fs::create_directories(root + sub);
    return root;
  }

  EditRun RunEdit(const std::string& root, long killAt) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = Spawn({vs::testing::TestBinary("VsProjectCrashChild"), "edit", std::to_string(kSeed),
                             std::to_string(kSteps), std::to_string(fds[1]), std::to_string(killAt)},
                            ChildEnvironment(root));
    close(fds[1]);
    std::string all;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) all.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    EditRun run;
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word == "done") words >> run.reported;
      if (word == "events") words >> run.events;
      if (word == "saves") {
        long first = 0, last = 0;
        char dash = 0;
        while (words >> first >> dash >> last) run.saves.emplace_back(first, last);
      }
    }
    run.status = Wait(pid);
    return run;
  }

  std::string Verify(const std::string& root, int reported) {
    const std::string out = root + "/verify.txt";
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn({vs::testing::TestBinary("VsProjectCrashChild"), "verify", std::to_string(kSeed),
                             std::to_string(reported), std::to_string(kSteps)},
                            ChildEnvironment(root), fd);
    close(fd);
    const int status = Wait(pid);
    if (status == 0) return {};
    return "exit " + std::to_string(status) + ": " + vs::testing::ReadFile(out);
  }

  // The client's reader plays the whole target.
  void PlaysThrough(const std::string& target) {
    if (!fs::exists(target)) return;
    reader_test::Opened opened;
    reader_test::Open(streams_, target, opened);
    ASSERT_EQ(opened.result, S_OK);
    HRESULT read = E_FAIL;
    const auto bytes = reader_test::ReadAll(streams_, opened.reader, &read);
    EXPECT_TRUE(SUCCEEDED(read));
    EXPECT_EQ(bytes.size(), reader_test::DurationFrames(opened.reader) * 4);  // stereo 16 bits
  }

  reader_test::Streams streams_;
};

TEST_F(ProjectCrash, KilledSavesLeaveTheOldOrTheNewFile) {
  ASSERT_NE(streams_.manager, nullptr);
  const EditRun dry = RunEdit(NewRoot(), 0);
  ASSERT_EQ(dry.status, 0);
  ASSERT_EQ(dry.reported, kSteps);
  ASSERT_EQ(dry.saves.size(), 2u);
  // Events of the second save, sampled with a fixed seed (its first and last always), and a few
  // elsewhere: a kill anywhere else is the journal's own case, which its harness covers event by
  // event.
  const auto [first, last] = dry.saves[1];
  std::set<long> points = {first, last};
  std::mt19937 random(20260101);
  while (points.size() < 6) points.insert(first + static_cast<long>(random() % static_cast<unsigned long>(last - first + 1)));
  for (int i = 0; i < 2; ++i) points.insert(1 + static_cast<long>(random() % static_cast<unsigned long>(dry.events)));
  std::printf("events %ld, the second save's %ld-%ld, %zu kill points\n", dry.events, first, last, points.size());
  // Four runs at a time, each in its own root; the results are checked in order afterwards.
  struct Outcome {
    long at = 0;
    std::string root;
    EditRun run;
    std::string failure;
  };
  std::vector<Outcome> outcomes;
  for (long at : points) outcomes.push_back({at, NewRoot(), {}, {}});
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < outcomes.size();) {
      Outcome& o = outcomes[i];
      o.run = RunEdit(o.root, o.at);
      if (o.run.status == 128 + SIGKILL) o.failure = Verify(o.root, o.run.reported);
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  for (const Outcome& o : outcomes) {
    ASSERT_EQ(o.run.status, 128 + SIGKILL) << "event " << o.at;
    ASSERT_EQ(o.failure, "") << "killed at event " << o.at << " after " << o.run.reported << " edits";
    PlaysThrough(o.root + "/doc/target.vls");
    fs::remove_all(o.root);
  }
}

}  // namespace
