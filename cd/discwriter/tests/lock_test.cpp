// The drive locks: holders in this process and in others, the desktop's CD burning blocked while a
// drive is held, the recorder probe and the bounds of the holder maps.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "cd/discwriter/drive_locks.h"
#include "cd/discwriter/tests/writer_fixture.h"
#include "kernel/errors.h"
#include "kernel/filemapping.h"
#include "kernel/handles.h"
#include "kernel/registry.h"
#include "kernel/sync.h"
#include "user/windows.h"

namespace {

using namespace discwriter::testing;

// Takes, asks for and gives back drives through LockDrive, then checks the outcome in the result
// code, the name buffer and the registry. In these cases mode 4 takes a drive, 8 gives it back and
// 16 asks without taking. Child runs a second process for the cases that need a foreign holder,
// while the last case creates the named mutexes and the map by hand. The registry helpers set up
// the desktop's values and read back what a take and a release did to them.
constexpr char kExplorerKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CD Burning";
constexpr char kBackupKey[] = "Software\\Velnor\\PzMutex";

class LockTest : public WriterTest {
 protected:
  // The result of RegDeleteTree is ignored because the keys need not exist. Clearing them comes
  // before any take, since a take acts on the desktop key it finds.
  void SetUp() override {
    WriterTest::SetUp();
    // The hive is the process's: each case starts without the desktop's keys an earlier one made.
    for (const char* key : {kExplorerKey, kBackupKey}) RegDeleteTree(HKEY_CURRENT_USER, key);
    uint32_t version = 0;
    ASSERT_EQ(writer_->Initialize(&version), disc_writer::kReady);
  }
  void TearDown() override {
    EXPECT_EQ(writer_->Terminate(), 0);
    // The factory is set through a free function and not on the writer, so without this reset a
    // later case would still get the probes of this one.
    discwriter::SetRecorderProbeFactory(nullptr);
    WriterTest::TearDown();
  }
  // LockDrive with `who` in the name buffer; the buffer afterwards.
  int32_t Lock(const char* drive, int32_t mode, const std::string& who, std::string* answer = nullptr) {
    // LockDrive reads the caller's name from this buffer and writes the holder's name into it on
    // refusal. A fresh buffer for each call keeps an earlier answer from being sent as the next
    // caller's name. Longer names are cut to kNameBytes - 1 characters.
    char name[disc_writer::kNameBytes] = {};
    std::snprintf(name, sizeof name, "%s", who.c_str());
    const int32_t result = writer_->LockDrive(0, drive, mode, name);
    if (answer) *answer = name;
    return result;
  }
  Ref<IDiscWriter> writer_{IID_IDiscWriter4};
};

// Start has to run first: it fills pid and ready, which the other methods use, and kill() with a
// pid of 0 would signal the test's own process group. Destruction does not end the process, so a
// case finishes it with Release, Kill or WaitChild.
struct Child {
  int pid = 0;
  std::string ready;
  // Starts the child and waits for its answer.
  std::string Start(const std::string& letter, const std::string& name) {
    ready = vs::testing::TestPath("child-" + name);
    pid = vs::testing::StartChild({vs::testing::TestBinary("VsDiscWriterLockChild"), letter, name, ready});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The child writes a ".part" file and renames it, so once this path exists the answer is
    // complete. After 30 seconds the loop gives up and the caller's comparison decides.
    while (access(ready.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return vs::testing::ReadFile(ready);
  }
  // The child polls for this file, gives the drive back and exits with 0. Waiting for the exit
  // means the parent can take the drive at once, with no retry.
  int Release() {
    vs::testing::WriteFile(ready + ".release", "");
    return vs::testing::WaitChild(pid);
  }
  // SIGKILL cannot be caught, so the child never reaches its own give-back. The wait makes sure
  // that the process has ended before the drive is tried again.
  int Kill() {
    kill(pid, SIGKILL);
    return vs::testing::WaitChild(pid);
  }
};

TEST_F(LockTest, OneProcessHoldsADriveUnderOneName) {
  std::string answer;
  EXPECT_EQ(Lock("E:", 4, "Burner"), 0);
  // "E:", "e" and "E" name the same drive. A repeated take is not counted: after two takes, the
  // first give-back below frees the drive and the second is refused.
  EXPECT_EQ(Lock("e", 4, "Burner"), 0) << "the same name again";
  EXPECT_EQ(Lock("E", 4, "Other", &answer), 14);
  EXPECT_EQ(answer, "Burner");
  EXPECT_EQ(Lock("E", 16, "Asker", &answer), 14);
  EXPECT_EQ(answer, "Burner");
  EXPECT_EQ(Lock("E", 8, "Other", &answer), 14);
  EXPECT_EQ(answer, "Burner");
  EXPECT_EQ(Lock("E", 8, "Burner"), 0);
  EXPECT_EQ(Lock("E", 8, "Burner"), 14) << "nothing left to give back";
  EXPECT_EQ(Lock("E", 16, "Asker"), 0);
  // Succeeds because the mode 16 call before it took nothing.
  EXPECT_EQ(Lock("E", 4, "Other"), 0);
  EXPECT_EQ(Lock("E", 8, "Other"), 0);
  EXPECT_EQ(Lock("E", 2, "Other"), 14) << "an unknown mode";
  char name[disc_writer::kNameBytes] = {};
  // A null drive or name buffer has its own code, 4, apart from the 14 of a drive held by someone
  // else.
  EXPECT_EQ(writer_->LockDrive(0, nullptr, 4, name), 4);
  EXPECT_EQ(writer_->LockDrive(0, "E", 4, nullptr), 4);
}

TEST_F(LockTest, AnotherProcessHoldsTheDriveUntilItGoes) {
  Child child;
  ASSERT_EQ(child.Start("E", "ChildBurner"), "taken");
  std::string answer;
  EXPECT_EQ(Lock("E", 4, "Parent", &answer), 14);
  EXPECT_EQ(answer, "ChildBurner");
  EXPECT_EQ(Lock("E", 16, "Parent", &answer), 14);
  EXPECT_EQ(answer, "ChildBurner");
  EXPECT_EQ(Lock("F", 4, "Parent"), 0) << "other drives are free";
  EXPECT_EQ(child.Release(), 0);
  EXPECT_EQ(Lock("E", 4, "Parent"), 0);

  // A child refused while the parent holds E.
  Child refused;
  EXPECT_EQ(refused.Start("E", "Late"), "refused:Parent");
  // A refused child exits with 1 right after writing its answer and does not wait for a release
  // file, so it is only waited for.
  EXPECT_EQ(vs::testing::WaitChild(refused.pid), 1);
  EXPECT_EQ(Lock("E", 8, "Parent"), 0);
  EXPECT_EQ(Lock("F", 8, "Parent"), 0);
}

TEST_F(LockTest, AKilledHolderFreesTheDrive) {
  Child child;
  ASSERT_EQ(child.Start("G", "Doomed"), "taken");
  std::string answer;
  EXPECT_EQ(Lock("G", 4, "Survivor", &answer), 14);
  EXPECT_EQ(answer, "Doomed");
  child.Kill();
  // No give-back happened for G, so this take succeeds only if the dead process's hold no longer
  // counts.
  EXPECT_EQ(Lock("G", 4, "Survivor"), 0);
  EXPECT_EQ(Lock("G", 8, "Survivor"), 0);
}

class HeldProbe : public discwriter::RecorderProbe {
 public:
  bool IsHeldByWindows() override { return true; }
};

TEST_F(LockTest, ADriveTheSystemHoldsIsRefusedAndLeftFree) {
  // Just H gets the probe that reports a hold; other letters get the base class.
  discwriter::SetRecorderProbeFactory([](char letter) -> std::unique_ptr<discwriter::RecorderProbe> {
    if (letter == 'H') return std::make_unique<HeldProbe>();
    return std::make_unique<discwriter::RecorderProbe>();
  });
  std::string answer;
  // The code is the same 14 as for a drive held by another program; the name in the buffer is what
  // tells the two apart.
  EXPECT_EQ(Lock("H", 4, "Burner", &answer), 14);
  EXPECT_EQ(answer, "Windows");
  EXPECT_FALSE(discwriter::IsAnyDriveLocked()) << "no lock left behind";
  EXPECT_EQ(Lock("H", 16, "Burner", &answer), 14);
  EXPECT_EQ(answer, "Windows");
}

// Opens the key if it exists and creates missing parents on the way, such as Drives above
// Volume{1}. The caller closes the handle.
HKEY CreateKey(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  return key;
}
void SetText(HKEY key, const char* name, const std::string& value) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
}
void SetDword(HKEY key, const char* name, DWORD value) {
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
// The two markers keep a missing key and a missing value apart from an empty text, which the block
// leaves behind. Passing one byte less than the buffer keeps the last zero as terminator for data
// stored without one.
std::string Text(const std::string& path, const char* name) {
  char text[600] = {};
  DWORD size = sizeof text - 1, type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  const LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::string(text) : "<none>";
}
int64_t Dword(const std::string& path, const char* name) {
  DWORD value = 0, size = sizeof value, type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return -2;
  const LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? value : -1;
}
bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST_F(LockTest, ATakeBlocksTheDesktopBurningAndTheLastReleaseRestoresIt) {
  const std::string explorer = kExplorerKey, backup = kBackupKey;
  // This key has to exist before the first take; without it the take succeeds but blocks nothing.
  HKEY key = CreateKey(HKEY_CURRENT_USER, explorer);
  SetText(key, "CD Recorder Drive", "E:\\");
  RegCloseKey(key);
  // Two volumes show that the change reaches more than the first key under Drives.
  for (const char* volume : {"Volume{1}", "Volume{2}"}) {
    key = CreateKey(HKEY_CURRENT_USER, explorer + "\\Drives\\" + volume);
    SetDword(key, "Drive Type", 2);
    RegCloseKey(key);
  }
  // A visible folder window of the desktop is told to refresh.
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProc(h, m, w, l); };
  wc.lpszClassName = "CabinetWClass";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND folder = CreateWindowEx(0, "CabinetWClass", "", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(folder, nullptr);

  ASSERT_EQ(Lock("E", 4, "Burner"), 0);
  MSG msg{};
  // PeekMessage returns posted messages, not sent ones. Removing this one keeps it from satisfying
  // the same check after the restore.
  ASSERT_TRUE(PeekMessage(&msg, folder, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 41504u);
  EXPECT_TRUE(discwriter::IsExplorerBlocked());
  EXPECT_EQ(Text(explorer, "CD Recorder Drive"), "");
  EXPECT_EQ(Dword(explorer + "\\Drives\\Volume{1}", "Drive Type"), 3);
  EXPECT_EQ(Dword(explorer + "\\Drives\\Volume{2}", "Drive Type"), 3);
  EXPECT_EQ(Text(backup, "CD Recorder Drive"), "E:\\");
  EXPECT_EQ(Dword(backup + "\\Drives\\Volume{1}", "Drive Type"), 2);
  EXPECT_EQ(Dword(backup, "LockCount"), 1);

  // A second drive adds a block but saves nothing again.
  ASSERT_EQ(Lock("F", 4, "Burner"), 0);
  EXPECT_EQ(Text(backup, "CD Recorder Drive"), "E:\\");
  ASSERT_EQ(Lock("E", 8, "Burner"), 0);
  EXPECT_TRUE(discwriter::IsExplorerBlocked()) << "F is still held";
  ASSERT_EQ(Lock("F", 8, "Burner"), 0);

  EXPECT_FALSE(discwriter::IsExplorerBlocked());
  EXPECT_EQ(Text(explorer, "CD Recorder Drive"), "E:\\");
  EXPECT_EQ(Dword(explorer + "\\Drives\\Volume{1}", "Drive Type"), 2);
  EXPECT_EQ(Dword(explorer + "\\Drives\\Volume{2}", "Drive Type"), 2);
  // The restore clears the saved values but keeps the backup key itself, with a LockCount of 0.
  EXPECT_FALSE(KeyExists(backup + "\\Drives"));
  EXPECT_EQ(Text(backup, "CD Recorder Drive"), "<none>");
  EXPECT_EQ(Dword(backup, "LockCount"), 0);
  EXPECT_TRUE(PeekMessage(&msg, folder, WM_COMMAND, WM_COMMAND, PM_REMOVE)) << "refreshed after the restore";
  DestroyWindow(folder);
}

// SetUp removed the desktop key, so the lock works alone and creates no backup key.
TEST_F(LockTest, WithoutTheDesktopKeyNothingIsBlocked) {
  ASSERT_EQ(Lock("E", 4, "Burner"), 0);
  EXPECT_FALSE(discwriter::IsExplorerBlocked());
  EXPECT_FALSE(KeyExists(kBackupKey));
  ASSERT_EQ(Lock("E", 8, "Burner"), 0);
}

TEST_F(LockTest, HolderNamesAreReadWithinTheMapAndTheOutput) {
  // A holder of Q whose map's text fills the whole map without a terminator.
  HANDLE global = CreateMutexA(nullptr, FALSE, "Global\\PzMDKMutexBlock_QGlobal");
  HANDLE session = CreateMutexA(nullptr, FALSE, "PzMDKMutexBlock_Q");
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, discwriter::kHolderMapBytes,
                                  "Global\\PzMDKMapName_QApp");
  ASSERT_NE(map, nullptr);
  auto* view = static_cast<uint8_t*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, discwriter::kHolderMapBytes));
  ASSERT_NE(view, nullptr);
  std::memset(view, 'x', discwriter::kHolderMapBytes);
  UnmapViewOfFile(view);
  // A separate owner: this process's own table does not know it holds Q.
  std::string answer;
  EXPECT_EQ(Lock("Q", 4, "Burner", &answer), 14);
  // The text is cut to leave room for the terminator in the caller's buffer.
  EXPECT_EQ(answer, std::string(disc_writer::kNameBytes - 1, 'x'));
  // Left uninitialized, so QueryHolder has to write both. Eight bytes hold seven x's and the
  // terminator.
  char user[8], holder[8];
  EXPECT_EQ(discwriter::OwnerLock::QueryHolder("PzMDKMutexBlock_Q", "PzMDKMapName_Q", user, sizeof user, holder,
                                               sizeof holder),
            1);
  EXPECT_STREQ(holder, "xxxxxxx");
  EXPECT_STREQ(user, "") << "no user map";
  CloseHandle(map);
  CloseHandle(session);
  CloseHandle(global);

  // An empty program name is stored so that its count is not 0, and read back empty.
  EXPECT_EQ(Lock("R", 4, ""), 0);
  // The return value 1 reports the hold even though the name is empty. The holder buffer still
  // contains the x's from Q, so an empty string proves that it was overwritten.
  EXPECT_EQ(discwriter::OwnerLock::QueryHolder("PzMDKMutexBlock_R", "PzMDKMapName_R", user, sizeof user, holder,
                                               sizeof holder),
            1);
  EXPECT_STREQ(holder, "");
  EXPECT_EQ(Lock("R", 8, ""), 0);
}

}  // namespace
