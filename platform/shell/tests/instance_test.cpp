// Handing a second start's files to the running instance, and the record of who runs it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/errors.h"
#include "shell/instance_channel.h"
#include "shell/instance_record.h"
#include "testing/test_support.h"

namespace {

using namespace vs::shell;

// Collects the commands a server takes; Wait blocks until `count` have come.
class Inbox {
 public:
  InstanceServer::CommandHandler Handler() {
    return [this](const std::string& command) {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(command);
      changed_.notify_all();
    };
  }
  std::vector<std::string> Wait(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return commands_.size() >= count; });
    return commands_;
  }
  std::vector<std::string> Now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> commands_;
};

TEST(InstanceChannel, SecondProcessHandsItsFileToTheFirst) {
  Inbox inbox;
  InstanceServer server;
  ASSERT_TRUE(server.Start(kInstanceService, kInstanceTopic, inbox.Handler()));

  // The socket lives in the runtime folder, carries the namespace, and is the user's alone.
  std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(server.Path().compare(0, runtime.size() + 1, runtime + "/"), 0) << server.Path();
  EXPECT_NE(server.Path().find(std::getenv("VS_NAMESPACE")), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::lstat(server.Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string file = "/music/take \"one\".vsp";
  EXPECT_EQ(vs::testing::RunChild({vs::testing::TestBinary("VsShellChild"), "send", file}), 0);
  std::vector<std::string> commands = inbox.Wait(1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], "[open(\"/music/take \"one\".vsp\")]");
  std::string path;
  ASSERT_TRUE(ParseOpenCommand(commands[0], path));
  EXPECT_EQ(path, file);

  server.Stop();
  EXPECT_NE(::access(server.Path().c_str(), F_OK), 0);
  EXPECT_EQ(SendFileToRunningInstance("/x.wav"), 0);  // nobody listens now
}

// A second start from another session's environment has another runtime folder, or none: it finds
// the running instance all the same.
TEST(InstanceChannel, ASecondStartWithAnotherRuntimeFolderFindsTheFirst) {
  Inbox inbox;
  InstanceServer server;
  ASSERT_TRUE(server.Start(kInstanceService, kInstanceTopic, inbox.Handler()));
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string other = vs::testing::TestPath("other-runtime");
  for (const char* value : {other.c_str(), static_cast<const char*>(nullptr)}) {
    if (value) setenv("XDG_RUNTIME_DIR", value, 1);
    else unsetenv("XDG_RUNTIME_DIR");
    const int code = vs::testing::RunChild({vs::testing::TestBinary("VsShellChild"), "send", "/elsewhere.wav"});
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(code, 0) << (value ? value : "(no runtime folder)");
  }
  EXPECT_EQ(inbox.Wait(2), (std::vector<std::string>{"[open(\"/elsewhere.wav\")]", "[open(\"/elsewhere.wav\")]"}));
  server.Stop();
  setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  const int code = vs::testing::RunChild({vs::testing::TestBinary("VsShellChild"), "send", "/late.wav"});
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(code, 1) << "a stopped instance takes nothing";
}

TEST(InstanceChannel, OnlyOneInstanceServesAndAStaleSocketIsReplaced) {
  Inbox inbox;
  InstanceServer first;
  ASSERT_TRUE(first.Start("Svc", "Topic", inbox.Handler()));
  InstanceServer second;
  EXPECT_FALSE(second.Start("Svc", "Topic", inbox.Handler()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  std::string path = first.Path();
  first.Stop();

  // An instance that died leaves its socket behind; nobody answers on it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(second.Start("Svc", "Topic", inbox.Handler()));
  EXPECT_TRUE(SendInstanceCommand("Svc", "Topic", MakeOpenCommand("/a.wav")));
  EXPECT_EQ(inbox.Wait(1), std::vector<std::string>{"[open(\"/a.wav\")]"});
}

TEST(InstanceChannel, ConnectionOfAnotherUserIsRefused) {
  EXPECT_TRUE(PeerAllowed(1000, 1000));
  EXPECT_FALSE(PeerAllowed(1001, 1000));
  EXPECT_FALSE(PeerAllowed(0, 1000));  // not even root's editor may push files in

  // A server that belongs to another user sees this process's connection as a stranger's.
  Inbox inbox;
  InstanceServer server(::geteuid() + 1);
  ASSERT_TRUE(server.Start(kInstanceService, kInstanceTopic, inbox.Handler()));
  EXPECT_EQ(vs::testing::RunChild({vs::testing::TestBinary("VsShellChild"), "send", "/b.wav"}), 1);
  EXPECT_EQ(server.RefusedCount(), 1);
  EXPECT_TRUE(inbox.Now().empty());
}

TEST(InstanceChannel, CommandsOutsideTheLimitsAreRefused) {
  Inbox inbox;
  InstanceServer server;
  ASSERT_TRUE(server.Start(kInstanceService, kInstanceTopic, inbox.Handler()));
  EXPECT_FALSE(SendInstanceCommand(kInstanceService, kInstanceTopic, std::string(kMaxInstanceCommand, 'a')));
  EXPECT_FALSE(SendInstanceCommand(kInstanceService, kInstanceTopic, ""));
  EXPECT_EQ(SendFileToRunningInstance(""), 0);
  // A server still takes a good one afterwards.
  EXPECT_EQ(SendFileToRunningInstance("/c.wav"), 1);
  EXPECT_EQ(inbox.Wait(1), std::vector<std::string>{"[open(\"/c.wav\")]"});

  std::string path;
  for (const char* bad : {"", "[open(\"\")]", "open(\"/x\")", "[open(\"/x\")", "[close(\"/x\")]"})
    EXPECT_FALSE(ParseOpenCommand(bad, path)) << bad;
}

TEST(InstanceRecord, KeepsItsByteLayout) {
  unsigned char view[kInstanceRecordSize];
  std::memset(view, 0xEE, sizeof view);
  ASSERT_TRUE(WriteInstanceRecord(view, sizeof view, "alice"));
  const unsigned char expected[] = {7, 0, 0, 0, 'a', 'l', 'i', 'c', 'e', 0, 0};
  EXPECT_EQ(std::memcmp(view, expected, sizeof expected), 0);
  EXPECT_EQ(view[sizeof expected], 0xEE);
  EXPECT_EQ(ReadInstanceRecord(view, sizeof view), "alice");

  // No name: count 2 and an empty text, read back as no name.
  ASSERT_TRUE(WriteInstanceRecord(view, sizeof view, ""));
  EXPECT_EQ(view[0], 2);
  EXPECT_EQ(view[4], 0);
  EXPECT_EQ(ReadInstanceRecord(view, sizeof view), "");

  // A long name is cut to 256 bytes, never inside a character.
  std::string name = std::string(255, 'x') + "\xC3\xA9";
  ASSERT_TRUE(WriteInstanceRecord(view, sizeof view, name));
  EXPECT_EQ(view[0] | view[1] << 8, 257);
  EXPECT_EQ(ReadInstanceRecord(view, sizeof view), std::string(255, 'x'));

  // Damaged records give no name instead of reading past the memory.
  unsigned char damaged[8] = {200, 0, 0, 0, 'a', 'b', 'c', 'd'};
  EXPECT_EQ(ReadInstanceRecord(damaged, sizeof damaged), "");
  unsigned char unterminated[8] = {3, 0, 0, 0, 'a', 'b', 'c', 'd'};
  EXPECT_EQ(ReadInstanceRecord(unterminated, sizeof unterminated), "");
  EXPECT_FALSE(WriteInstanceRecord(view, 5, "alice"));
}

}  // namespace
