// The registry across processes: concurrent writers, a writer killed mid-write, damaged files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/debug.h"
#include "kernel/registry.h"
#include "testing/test_support.h"

namespace {

using vs::testing::RunChild;
using vs::testing::StartChild;
using vs::testing::TestBinary;
using vs::testing::WaitChild;

const std::string kChild = TestBinary("VsRegistryTestChild");

// VS_REGISTRY_DIR has to be set before this is called: a std::string cannot be made from the null
// that getenv returns otherwise.
std::string RegistryDir() { return std::getenv("VS_REGISTRY_DIR"); }

// Closes its key at the end of the scope. Out() hands over the bare slot without closing what it
// holds, so it is for a Key that is still empty.
class Key {
 public:
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* Out() { return &key_; }
  operator HKEY() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

LSTATUS ReadDword(HKEY key, const char* name, DWORD& value) {
  DWORD size = 4;
  return RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
}

std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) found.push_back(entry->d_name);
    }
    closedir(dir);
  }
  return found;
}

TEST(RegistryProcesses, TwoWritersOfOneKeyKeepEveryValue) {
  constexpr int kCount = 150;
  // Both children run before either is waited for, so their writes to the one hive can overlap. A
  // writer that saved from a stale copy would drop values of the other, and the count of 300 below
  // would fall short.
  const int a = StartChild({kChild, "write", "Software\\Race", "a", std::to_string(kCount)});
  const int b = StartChild({kChild, "write", "Software\\Race", "b", std::to_string(kCount)});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(WaitChild(a), 0);
  EXPECT_EQ(WaitChild(b), 0);
  Key key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_READ, key.Out()), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 2u * kCount);
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kCount; ++i) {
      // Lies outside the 0 to 149 the children write, so a value left unfilled is noticed.
      DWORD value = 0xFFFF;
      ASSERT_EQ(ReadDword(key, (prefix + std::to_string(i)).c_str(), value), ERROR_SUCCESS) << prefix << i;
      EXPECT_EQ(value, static_cast<DWORD>(i));
    }
  }
}

TEST(RegistryProcesses, ChangeByAnotherProcessIsSeenByAnOpenKey) {
  Key key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Seen", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(),
                           nullptr),
            ERROR_SUCCESS);
  DWORD value = 0;
  // This read comes before the child's first write, so the process has already seen the key
  // without n. The same handle must then show 1, 2 and 3, which it could not do from a copy kept
  // since the first look.
  EXPECT_EQ(ReadDword(key, "n", value), ERROR_FILE_NOT_FOUND);
  for (DWORD round : {1u, 2u, 3u}) {
    ASSERT_EQ(RunChild({kChild, "set", "Software\\Seen", "n", std::to_string(round)}), 0);
    ASSERT_EQ(ReadDword(key, "n", value), ERROR_SUCCESS);
    EXPECT_EQ(value, round);
  }
}

TEST(RegistryProcesses, WriterKilledMidWriteLeavesAWholeHive) {
  const std::string hive = RegistryDir() + "/user.hive";
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int pid = StartChild({kChild, "churn", "Software\\Churn"});
    ASSERT_GT(pid, 0);
    // Let it write a few rounds, then kill it at a moment of its choosing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    DWORD round = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      Key key;
      if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Churn", 0, KEY_READ, key.Out()) == ERROR_SUCCESS &&
          ReadDword(key, "round", round) == ERROR_SUCCESS && round >= static_cast<DWORD>(3 + attempt * 2)) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2 + attempt));
    }
    kill(pid, SIGKILL);
    // WaitChild reports death by a signal as 128 plus its number, here 137. A child that had
    // stopped over a failed write would give 4 or 5, so this also shows that it was still running.
    EXPECT_EQ(WaitChild(pid), 128 + SIGKILL);

    Key key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Churn", 0, KEY_READ, key.Out()), ERROR_SUCCESS);
    std::vector<BYTE> blob(256 * 1024 + 1);
    DWORD size = static_cast<DWORD>(blob.size());
    ASSERT_EQ(RegQueryValueEx(key, "blob", nullptr, nullptr, blob.data(), &size), ERROR_SUCCESS);
    ASSERT_EQ(size, 256u * 1024);
    DWORD blobRound = 0;
    std::memcpy(&blobRound, blob.data(), 4);
    // The first four bytes hold the whole round, the rest its low byte: round 258 expects 2 in
    // each of them. Neighbouring rounds differ in that byte, so a mixture of two shows up.
    for (size_t i = 4; i < size; ++i) ASSERT_EQ(blob[i], static_cast<BYTE>(blobRound)) << "torn value at " << i;
    ASSERT_EQ(ReadDword(key, "round", round), ERROR_SUCCESS);
    // The child sets the blob before the round, so a kill between the two writes leaves, say,
    // round 4 beside blob 5.
    EXPECT_TRUE(round == blobRound || round + 1 == blobRound) << round << " " << blobRound;
    EXPECT_TRUE(FilesStartingWith(RegistryDir(), "user.hive.damaged").empty());
  }
}

// Each case damages a good hive in its own way; every one is detected, kept aside and reported.
TEST(RegistryProcesses, DamagedHiveIsKeptAsideAndReported) {
  struct Damage {
    const char* what;
    void (*apply)(std::string& bytes);
  };
  // By the layout that HiveOf writes, the flipped payload byte belongs to the DWORD 42 and the
  // flipped header byte lies in the eight bytes at offset 16. Lengths stay right in both cases, so
  // a checksum has to find them, while truncated and trailing bytes no longer match the payload
  // length in the header.
  const Damage cases[] = {
      {"truncated", [](std::string& b) { b.resize(b.size() - 3); }},
      {"payload byte flipped", [](std::string& b) { b[b.size() - 6] ^= 0x20; }},
      {"header byte flipped", [](std::string& b) { b[17] ^= 0x01; }},
      {"text", [](std::string& b) { b = "not a hive at all\n"; }},
      {"empty", [](std::string& b) { b.clear(); }},
      {"trailing bytes", [](std::string& b) { b += "xx"; }},
  };
  const char* saved = std::getenv("VS_REGISTRY_DIR");
  // A copy, because setenv may invalidate the pointer that getenv returned.
  const std::string savedDir = saved ? saved : "";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = vs::testing::TestPath("damaged" + std::to_string(n++));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    setenv("VS_REGISTRY_DIR", dir.c_str(), 1);
    const std::string hive = dir + "/user.hive";
    ASSERT_EQ(RunChild({kChild, "set", "Software\\Kept", "n", "42"}), 0);
    std::string bytes = vs::testing::ReadFile(hive);
    ASSERT_GT(bytes.size(), 40u);
    c.apply(bytes);
    vs::testing::WriteFile(hive + ".new", bytes);
    ASSERT_EQ(rename((hive + ".new").c_str(), hive.c_str()), 0);

    std::string debug;
    // The hook refers to the local `debug`, so the previous one has to be back before that string
    // goes out of scope.
    auto previous = vs::kernel::SetDebugOutputHook([&](std::string_view text) { debug += text; });
    Key key;
    const LSTATUS first = RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Kept", 0, KEY_READ, key.Out());
    vs::kernel::SetDebugOutputHook(previous);
    EXPECT_EQ(first, ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(debug.find("damaged"), std::string::npos) << debug;
    const auto aside = FilesStartingWith(dir, "user.hive.damaged-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(vs::testing::ReadFile(dir + "/" + aside[0]), bytes) << "kept as it was";
    EXPECT_NE(debug.find(aside[0]), std::string::npos) << debug;

    // Afterwards the hive is empty and works.
    Key again;
    // The damage is reported once: this open already works on an empty hive, so the answer is not
    // found instead of corrupt.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Kept", 0, KEY_READ, again.Out()), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RunChild({kChild, "set", "Software\\Kept", "n", "7"}), 0);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Kept", 0, KEY_READ, again.Out()), ERROR_SUCCESS);
    DWORD value = 0;
    EXPECT_EQ(ReadDword(again, "n", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
  }
  setenv("VS_REGISTRY_DIR", savedDir.c_str(), 1);
}

// A hive written byte by byte to the documented layout, with the standard CRC-32: older hives
// stay readable only while the checksum and the key order rules stay what they are.
std::string HiveOf(const std::vector<std::string>& subkeys) {
  auto put = [](std::string& out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto crc = [](const std::string& bytes, size_t from, size_t count) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < from + count; ++i) {
      c ^= static_cast<uint8_t>(bytes[i]);
      for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  std::string payload;
  uint64_t id = 1;
  // Writes a record up to its values: id, eight zero bytes, name length, name, value count and, if
  // asked, the DWORD n = 42. The count of subkeys is left to the caller, since it differs for the
  // root.
  auto key = [&](const std::string& name, bool withValue) {
    put(payload, id++, 8);
    put(payload, 0, 8);
    put(payload, name.size(), 4);
    payload += name;
    put(payload, withValue ? 1 : 0, 4);
    if (withValue) {
      put(payload, 1, 4);
      payload += "n";
      put(payload, REG_DWORD, 4);
      put(payload, 4, 4);
      put(payload, 42, 4);
    }
  };
  key("", false);
  put(payload, subkeys.size(), 4);
  for (const std::string& name : subkeys) {
    key(name, true);
    put(payload, 0, 4);
  }
  std::string file = "VSHIVE\r\n";
  put(file, 1, 4);
  put(file, 0, 4);
  // The counter has moved one past the last id given out: the root takes 1, two subkeys take 2 and
  // 3, and the header gets 4.
  put(file, id, 8);
  put(file, payload.size(), 8);
  put(file, crc(payload, 0, payload.size()), 4);
  // Has to come last, as it covers the 36 bytes before it, the payload's checksum among them. With
  // its own four bytes the header comes to 40.
  put(file, crc(file, 0, 36), 4);
  return file + payload;
}

TEST(RegistryProcesses, HivesOfTheLayoutLoadAndDuplicateOrUnorderedKeysAreDamage) {
  struct Case {
    const char* what;
    std::vector<std::string> subkeys;
    LSTATUS expected;
  };
  // The checksums are right in each case, so a refusal can come from the names and their order
  // alone. Comparison ignores case, which makes Alpha and ALPHA the same key.
  const Case cases[] = {
      {"in order", {"Alpha", "beta"}, ERROR_SUCCESS},
      {"duplicate", {"Alpha", "Alpha"}, ERROR_REGISTRY_CORRUPT},
      {"duplicate in another case", {"Alpha", "ALPHA"}, ERROR_REGISTRY_CORRUPT},
      {"out of order", {"beta", "Alpha"}, ERROR_REGISTRY_CORRUPT},
  };
  const std::string savedDir = RegistryDir();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = vs::testing::TestPath("layout" + std::to_string(n++));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    setenv("VS_REGISTRY_DIR", dir.c_str(), 1);
    vs::testing::WriteFile(dir + "/user.hive", HiveOf(c.subkeys));
    auto previous = vs::kernel::SetDebugOutputHook([](std::string_view) {});
    Key key;
    const LSTATUS opened = RegOpenKeyEx(HKEY_CURRENT_USER, "Alpha", 0, KEY_READ, key.Out());
    vs::kernel::SetDebugOutputHook(previous);
    EXPECT_EQ(opened, c.expected);
    if (opened == ERROR_SUCCESS) {
      DWORD value = 0;
      EXPECT_EQ(ReadDword(key, "n", value), ERROR_SUCCESS);
      EXPECT_EQ(value, 42u);
    }
  }
  setenv("VS_REGISTRY_DIR", savedDir.c_str(), 1);
}

// A machine hive with one value, in a folder that an ordinary user may read but not write.
class ReadOnlyMachineHive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Outside the test's private folder, which only its owner can enter.
    ASSERT_NE(mkdtemp(folder_), nullptr);
    saved_ = RegistryDir();
    setenv("VS_REGISTRY_DIR", folder_, 1);
    Key key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Defaults", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             key.Out(), nullptr),
              ERROR_SUCCESS);
    DWORD five = 5;
    ASSERT_EQ(RegSetValueEx(key, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&five), 4), ERROR_SUCCESS);
    hive_ = std::string(folder_) + "/machine.hive";
  }
  void TearDown() override {
    // Write permission has to come back first, or the files in the folder could not be removed.
    chmod(folder_, 0700);
    setenv("VS_REGISTRY_DIR", saved_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  // Runs `checks` in a child process without write rights; returns its exit code (0: all passed).
  template <typename F>
  int AsOrdinaryUser(F checks) {
    chmod(hive_.c_str(), 0444);
    chmod(folder_, 0555);
    const pid_t pid = fork();
    // Root ignores permission bits, so the child drops to id 65534, group first, because after
    // setuid it would lack the right to change its group.
    if (pid == 0) {
      // Administrators may write anything.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
      // _exit leaves without running the exit handlers copied from the parent. The checks report
      // through a bit mask, since a test failure recorded in the child would be lost to the
      // parent; 100 lies above the masks used here, whose bits add up to 15 at most.
      _exit(checks());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  char folder_[32] = "/tmp/vs-registry-ro-XXXXXX";
  std::string saved_;
  std::string hive_;
};

TEST_F(ReadOnlyMachineHive, ReadsWorkAndWritesAreRefused) {
  const int failed = AsOrdinaryUser([] {
    int failures = 0;
    HKEY key = nullptr;
    DWORD value = 0;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_ACCESS_DENIED) {
      failures |= 1;
    }
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Defaults", 0, KEY_ALL_ACCESS, &key) != ERROR_ACCESS_DENIED) {
      failures |= 2;
    }
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Defaults", 0, nullptr, 0, KEY_READ, nullptr, &key,
                       &disposition) != ERROR_SUCCESS ||
        disposition != REG_OPENED_EXISTING_KEY || ReadDword(key, "x", value) != ERROR_SUCCESS || value != 5) {
      failures |= 4;
    }
    if (RegSetValueEx(HKEY_LOCAL_MACHINE, "y", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) !=
            ERROR_ACCESS_DENIED ||
        RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Defaults") != ERROR_ACCESS_DENIED) {
      failures |= 8;
    }
    return failures;
  });
  EXPECT_EQ(failed, 0) << "failed checks (bits)";
}

TEST_F(ReadOnlyMachineHive, DamageThatCannotBeMovedAsideIsReportedOnceAndLeftInPlace) {
  std::string bytes = vs::testing::ReadFile(hive_);
  bytes[bytes.size() - 2] ^= 0x40;
  vs::testing::WriteFile(hive_ + ".new", bytes);
  // Has to happen before AsOrdinaryUser takes away the folder's write permission, which a rename
  // needs.
  ASSERT_EQ(rename((hive_ + ".new").c_str(), hive_.c_str()), 0);
  const int failed = AsOrdinaryUser([] {
    int failures = 0;
    int reports = 0;
    vs::kernel::SetDebugOutputHook([&](std::string_view text) { reports += text.find("damaged") != text.npos; });
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Defaults", 0, KEY_READ, &key) != ERROR_REGISTRY_CORRUPT) {
      failures |= 1;
    }
    // The file cannot be moved aside, yet the two later opens see an empty hive and not the damage
    // again. Together with the single report, this shows that the process remembers what it has
    // already reported.
    for (int i = 0; i < 2; ++i) {
      if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Defaults", 0, KEY_READ, &key) != ERROR_FILE_NOT_FOUND) {
        failures |= 2;
      }
    }
    if (reports != 1) failures |= 4;
    return failures;
  });
  EXPECT_EQ(failed, 0) << "failed checks (bits)";
  EXPECT_EQ(vs::testing::ReadFile(hive_), bytes) << "left as it was";
}

}  // namespace
