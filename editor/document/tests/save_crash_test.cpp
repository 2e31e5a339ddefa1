// A save of the document's own WAV file through the file helper, killed: a child opens the WAV,
// cuts a range and saves it, and ends with SIGKILL at each step of the save protocol and at seeded
// writes of the helper into the temporary file. A fresh process then scans, and must find the old
// or the new file whole, the journal offered exactly when the rename had not happened, and the
// edit back either way.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "editor/document/tests/child_process.h"
#include "testing/test_support.h"

using namespace vs::editortest;
namespace fs = std::filesystem;

namespace {

struct EditRun {
  int status = -1;
  bool saved = false;
  long writes = -1;
};

class SaveCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = vs::testing::TestPath("old.wav");
    ASSERT_EQ(std::system(("sox -D -n -r 44100 -b 16 -c 2 \"" + old_ + "\" synth 0.4 sine 440 sine 1000 vol 0.6").c_str()), 0);
    // The save's outcome, from a run that is not killed.
    const std::string root = NewRoot();
    dry_ = RunEdit(root, {});
    ASSERT_EQ(dry_.status, 0);
    ASSERT_TRUE(dry_.saved);
    ASSERT_GT(dry_.writes, 2);
    new_ = vs::testing::TestPath("new.wav");
    fs::copy_file(root + "/doc/target.wav", new_, fs::copy_options::overwrite_existing);
    fs::copy_file(new_, root + "/new.wav");
    ASSERT_NE(fs::file_size(new_), fs::file_size(old_));
    ASSERT_EQ(Verify(root, true), "") << "the run that was not killed";
  }

  std::string NewRoot() {
    static int serial = 0;
    const std::string root = vs::testing::TestPath("run-" + std::to_string(serial++));
    fs::remove_all(root);
    for (const char* sub : {"", "/tmp", "/registry", "/config", "/doc"}) fs::create_directories(root + sub);
    fs::copy_file(old_, root + "/doc/target.wav");
    fs::copy_file(old_, root + "/old.wav");
    if (!new_.empty()) fs::copy_file(new_, root + "/new.wav");
    return root;
  }

  std::vector<std::string> Environment(const std::string& root, const std::vector<std::string>& extra) {
    std::vector<std::string> env = ChildEnvironment(root);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // Runs the child in the given mode, its output in <mode>.txt; its status and the lines it reported.
  std::pair<int, std::string> RunReporting(const std::string& root, const std::string& mode, std::vector<std::string> extra) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    extra.push_back("VS_SAVE_CHILD=" + mode);
    extra.push_back("VS_SAVE_REPORT_FD=" + std::to_string(fds[1]));
    const int log = open((root + "/" + mode + ".txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn({Child(), "--gtest_filter=SaveCrashChild.*"}, Environment(root, extra), log);
    close(log);
    close(fds[1]);
    std::string lines;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) lines.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    return {Wait(pid), lines};
  }

  EditRun RunEdit(const std::string& root, std::vector<std::string> extra) {
    const auto [status, lines] = RunReporting(root, "edit", std::move(extra));
    EditRun run;
    run.status = status;
    run.saved = lines.find("saved\n") != std::string::npos;
    const size_t at = lines.find("writes ");
    if (at != std::string::npos) run.writes = std::stol(lines.substr(at + 7));
    EXPECT_NE(lines.find("edited\n"), std::string::npos) << vs::testing::ReadFile(root + "/edit.txt");
    return run;
  }

  // Empty when everything held, else the verifier's output.
  std::string Verify(const std::string& root, bool reported) {
    const std::string out = root + "/verify.txt";
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn({Child(), "--gtest_filter=SaveCrashChild.*"},
                            Environment(root, {"VS_SAVE_CHILD=verify", std::string("VS_SAVE_REPORTED=") + (reported ? "1" : "0")}), fd);
    close(fd);
    return Wait(pid) == 0 ? std::string() : vs::testing::ReadFile(out);
  }

  void KillAndVerify(const std::string& what, const std::string& setting) {
    SCOPED_TRACE(what);
    const std::string root = NewRoot();
    const EditRun run = RunEdit(root, {setting});
    ASSERT_EQ(run.status, 128 + SIGKILL) << "not killed at " << what;
    EXPECT_FALSE(run.saved);
    EXPECT_EQ(Verify(root, run.saved), "") << "killed at " << what;
    fs::remove_all(root);
  }

  // A resave child's status and whether it reported; its output in resave.txt.
  std::pair<int, bool> RunResave(const std::string& root, const std::vector<std::string>& extra) {
    const auto [status, lines] = RunReporting(root, "resave", extra);
    return {status, lines.find("resaved\n") != std::string::npos};
  }

  static std::string Child() { return vs::testing::TestBinary("VsDocumentSaveCrashChild"); }

  std::string old_, new_;
  EditRun dry_;
};

TEST_F(SaveCrash, KillAtEachStepOfTheSaveProtocol) {
  for (const char* step : {"named", "marked", "written", "flushed", "renamed"}) {
    KillAndVerify(std::string("step ") + step, std::string("VS_SAVE_KILL_STEP=") + step);
  }
}

TEST_F(SaveCrash, KillAtSeededWritesOfTheHelper) {
  std::mt19937 random(39);
  for (int run = 0; run < 4; ++run) {
    const long at = 1 + static_cast<long>(random() % static_cast<unsigned long>(dry_.writes));
    KillAndVerify("write " + std::to_string(at) + " of " + std::to_string(dry_.writes), "VS_SAVE_KILL_WRITE=" + std::to_string(at));
  }
}

// A save over the document's own file starts its journal afresh, whatever the road and the answer
// to opening the saved file: an edit after it comes back after a crash.
TEST_F(SaveCrash, AnEditAfterASaveOverTheOwnFileIsRestored) {
  struct Case {
    const char* road;
    const char* mode;
    const char* answer;
  };
  for (const Case& c : {Case{"export", "0", "6"}, Case{"export", "0", "7"}, Case{"save", "2", "6"}, Case{"save", "2", "7"}}) {
    SCOPED_TRACE(std::string(c.road) + " answered " + c.answer);
    const std::string root = NewRoot();
    const auto [status, reported] =
        RunResave(root, {std::string("VS_SAVE_DIALOG_MODE=") + c.mode, std::string("VS_SAVE_ANSWER=") + c.answer});
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(reported) << vs::testing::ReadFile(root + "/resave.txt");
    const std::string out = root + "/reverify.txt";
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn({Child(), "--gtest_filter=SaveCrashChild.*"}, Environment(root, {"VS_SAVE_CHILD=reverify"}), fd);
    close(fd);
    EXPECT_EQ(Wait(pid), 0) << vs::testing::ReadFile(out);
    fs::remove_all(root);
  }
}

// A save onto a full file system: the failure is reported, the file and the editor stay as they
// were. The child runs in a user and mount namespace of its own over a small memory file system.
TEST_F(SaveCrash, ASaveOntoAFullDiskIsReportedAndLeavesNothingBehind) {
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespaces here";
  const std::string root = NewRoot();
  fs::remove(root + "/doc/target.wav");
  // Longer than the writers' pipes hold, so that a writer that stops on the full disk leaves its
  // stream waiting unless it lets it go; and files of the compressed writers to export over.
  const std::string song = root + "/long.wav";
  ASSERT_EQ(std::system(("sox -D -n -r 44100 -b 16 -c 2 \"" + song + "\" synth 4 whitenoise vol 0.5").c_str()), 0);
  vs::testing::WriteFile(root + "/over.bin", std::string(32 * 1024, 'x'));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string script = "mount -t tmpfs -o size=" + std::to_string(fs::file_size(song) + 2 * 32 * 1024 + 24 * 1024) +
                             " tmpfs \"$0/doc\" && cp \"$0/long.wav\" \"$0/doc/target.wav\" && "
                             "cp \"$0/over.bin\" \"$0/doc/over.ogg\" && cp \"$0/over.bin\" \"$0/doc/over.wma\" && "
                             "exec \"$1\" --gtest_filter=SaveCrashChild.*";
  const int log = open((root + "/full.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, root, Child()},
                          Environment(root, {"VS_SAVE_CHILD=full", "VS_SAVE_REPORT_FD=" + std::to_string(fds[1])}), log);
  close(log);
  close(fds[1]);
  std::string lines;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) lines.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_EQ(Wait(pid), 0) << vs::testing::ReadFile(root + "/full.txt");
  EXPECT_NE(lines.find("refused\n"), std::string::npos) << vs::testing::ReadFile(root + "/full.txt");
  fs::remove_all(root);
}

}  // namespace
