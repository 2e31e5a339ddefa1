// Single instance across processes: build/bin/VsEditor started offscreen in the test's environment,
// then second starts that hand their file (or the wish to come to the front) to it.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/instance_channel.h"
#include "shell_test_support.h"

namespace {

using namespace shell_test;

// What the editors of one case share, and no other case: temporary and runtime folders (journals,
// the instance channel) and a namespace of named objects (the single-instance guard).
struct Session {
  std::string temp, runtime, names;
};

// Another user of the machine: its uid and a home of its own that holds its folders.
struct OtherUser {
  uid_t uid = 0;
  std::string home;
};

// Starts the editor of `session` with its debug output going to `log`; as `other` when given.
pid_t StartEditor(const Session& session, const std::vector<std::string>& args, const std::string& log,
                  const OtherUser* other = nullptr) {
  const std::string program = vs::testing::ProgramDir() + "/VsEditor";
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    dup2(fd, 2);
    if (other) {
      for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        setenv(name, (other->home + "/" + name).c_str(), 1);
      }
      setenv("VS_REGISTRY_DIR", (other->home + "/registry").c_str(), 1);
      if (setgroups(0, nullptr) != 0 || setresgid(other->uid, other->uid, other->uid) != 0 ||
          setresuid(other->uid, other->uid, other->uid) != 0)
        _exit(126);
    }
    setenv("VS_DEBUG", "1", 1);
    setenv("TMPDIR", session.temp.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", session.runtime.c_str(), 1);
    setenv("VS_NAMESPACE", session.names.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The exit code of `pid`, or 128 + the signal; -1 when it had not ended within 30 s, then killed,
// so that an editor that never ends fails the case instead of holding it.
int Wait(pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0) return -1;
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls the log until it holds `line` (at most 20 s).
bool AwaitLine(const std::string& log, const std::string& line) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (Read(log).find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateDataFolder();
    // A case of its own: its logs, its editors' folders and names, and settings no editor wrote.
    static int cases = 0;
    folder_ = vs::testing::TestPath("case" + std::to_string(++cases));
    std::filesystem::create_directories(folder_ + "/tmp");
    std::filesystem::create_directories(folder_ + "/run");
    std::filesystem::permissions(folder_ + "/run", std::filesystem::perms::owner_all);
    const std::string names = std::string(std::getenv("VS_NAMESPACE")) + "c" + std::to_string(cases);
    session_ = {folder_ + "/tmp", folder_ + "/run", names};
    RegDeleteTree(HKEY_CURRENT_USER, "Software\\Velnor");
    log_ = Path("first.log");
    first_ = StartEditor(session_, {}, log_);
    ASSERT_GT(first_, 0);
    ASSERT_TRUE(AwaitLine(log_, "start-up: tool windows created")) << Read(log_);
  }
  void TearDown() override {
    if (first_ > 0) {
      kill(first_, SIGKILL);
      Wait(first_);
    }
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  pid_t StartSecond(const std::vector<std::string>& args, const std::string& log) {
    return StartEditor(session_, args, log);
  }
  std::string folder_;
  Session session_;
  std::string log_;
  pid_t first_ = -1;
};

// A tenth of a second of 16-bit mono silence at 8 kHz.
void WriteSilentWave(const std::string& path) {
  auto le = [](std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const uint32_t dataBytes = 1600;
  std::ofstream out(path, std::ios::binary);
  out << "RIFF";
  le(out, 36 + dataBytes, 4);
  out << "WAVEfmt ";
  le(out, 16, 4);
  le(out, 1, 2);      // PCM
  le(out, 1, 2);      // channels
  le(out, 8000, 4);   // rate
  le(out, 16000, 4);  // bytes a second
  le(out, 2, 2);      // block
  le(out, 16, 2);     // bits
  out << "data";
  le(out, dataBytes, 4);
  out << std::string(dataBytes, '\0');
}

TEST_F(InstanceTest, ASecondStartWithAFileHandsItOverAndEnds) {
  // A real sound file: the first instance opens it as a document, and a damaged one would stop the
  // hand-over at its error box.
  const std::string file = Path("take.wav");
  WriteSilentWave(file);
  const std::string secondLog = Path("second.log");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Wait(StartSecond({file}, secondLog)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(AwaitLine(log_, "instance: carried out " + vs::shell::MakeOpenCommand(file))) << Read(log_);
  // The second start never got as far as a window of its own.
  EXPECT_EQ(Read(secondLog).find("start-up: tool windows created"), std::string::npos);
}

// A file that is not there is handed over all the same: the running editor says it cannot open it.
TEST_F(InstanceTest, ASecondStartWithAMissingFileHandsItOverToo) {
  const std::string missing = Path("gone.wav");
  EXPECT_EQ(Wait(StartSecond({missing}, Path("second.log"))), 0);
  EXPECT_TRUE(AwaitLine(log_, "instance: received " + vs::shell::MakeOpenCommand(missing))) << Read(log_);
  EXPECT_EQ(Read(log_).find("instance: activated by a second start"), std::string::npos);
}

TEST_F(InstanceTest, ASecondStartWithoutAFileBringsTheFirstToTheFront) {
  EXPECT_EQ(Wait(StartSecond({}, Path("second.log"))), 0);
  EXPECT_TRUE(AwaitLine(log_, "instance: activated by a second start")) << Read(log_);
}

TEST_F(InstanceTest, SigtermEndsTheEditorWithExitCodeZeroAndItsSettingsSaved) {
  // Start-up reads the settings; only the exit writes the table back.
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kSettingsKey, "UnitFrames"), "<missing>");
  ASSERT_EQ(kill(first_, SIGTERM), 0);
  const int code = Wait(first_);
  first_ = -1;
  EXPECT_EQ(code, 0) << Read(log_);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kSettingsKey, "UnitFrames"), "30.000000");
}

// Another user meets the machine-wide guard: told who runs the editor while it runs, and free to
// start once that editor was killed, whatever it left behind.
TEST_F(InstanceTest, AnotherUserIsToldWhoRunsItAndStartsOnceItWasKilled) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs a privileged test run";
  char made[] = "/tmp/vs-other-user-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const OtherUser other{54321, made};
  namespace fs = std::filesystem;
  fs::copy(std::getenv("VS_REGISTRY_DIR"), other.home + "/registry", fs::copy_options::recursive);
  const Session session{other.home + "/tmp", other.home + "/run", session_.names};
  for (const std::string& folder : {session.temp, session.runtime}) fs::create_directories(folder);
  fs::permissions(session.runtime, fs::perms::owner_all);
  ASSERT_EQ(std::system(("chown -R 54321:54321 " + other.home).c_str()), 0);

  const std::string told = Path("told.log");
  const pid_t refused = StartEditor(session, {}, told, &other);
  EXPECT_TRUE(AwaitLine(told, "single instance: VelnorSound is in use by root and couldn't be started.")) << Read(told);
  kill(refused, SIGKILL);  // its message box waits for an answer
  Wait(refused);

  kill(first_, SIGKILL);
  Wait(first_);
  first_ = -1;
  const std::string started = Path("started.log");
  const pid_t second = StartEditor(session, {}, started, &other);
  EXPECT_TRUE(AwaitLine(started, "start-up: tool windows created")) << Read(started);
  kill(second, SIGKILL);
  Wait(second);
  fs::remove_all(other.home);
}

}  // namespace

namespace {

// When the running editor takes nothing (here: its channel is gone), a second start with a file
// opens the file itself instead of dropping it, and leaves the running editor's journals alone.
TEST_F(InstanceTest, ASecondStartWhoseFileTheRunningEditorCannotTakeOpensItItself) {
  namespace fs = std::filesystem;
  const std::string take = Path("take.wav"), other = Path("other.wav");
  WriteSilentWave(take);
  WriteSilentWave(other);
  ASSERT_EQ(Wait(StartSecond({take}, Path("second.log"))), 0);
  ASSERT_TRUE(AwaitLine(log_, "instance: carried out " + vs::shell::MakeOpenCommand(take))) << Read(log_);
  std::vector<std::string> journals;
  for (const auto& item : fs::recursive_directory_iterator(session_.temp)) {
    if (item.path().filename().string().rfind("VNC", 0) == 0) journals.push_back(item.path().string());
  }
  ASSERT_FALSE(journals.empty()) << "the running editor journals its document";
  for (const auto& item : fs::directory_iterator(session_.runtime)) {
    if (item.path().extension() == ".sock") fs::remove(item.path());
  }
  const std::string third = Path("third.log");
  const pid_t opener = StartSecond({other}, third);
  EXPECT_TRUE(AwaitLine(third, "single instance: the running editor took no command; this start opens its file itself"))
      << Read(third);
  EXPECT_TRUE(AwaitLine(third, "start-up: tool windows created")) << Read(third);
  EXPECT_NE(Read(third).find("start-up: another editor runs; its journals are not offered"), std::string::npos) << Read(third);
  for (const std::string& journal : journals) EXPECT_TRUE(fs::exists(journal)) << journal << " of the running editor";
  kill(opener, SIGKILL);
  Wait(opener);
}

}  // namespace
