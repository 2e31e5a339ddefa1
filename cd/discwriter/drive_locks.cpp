/*
 * Gives each drive letter a lock shared between processes, and keeps Explorer's CD burning
 * switched off while such locks are in force. A named mutex is never waited on as the drive lock:
 * its mere existence means "taken", so closing the handles, or dying, frees it. LockDrive picks
 * the letter's entry and sends the call on to take, give or query; a successful take adds one
 * block and a give removes one. The blocks are counted in the registry, where the first saves and
 * overwrites the Explorer values and the last puts them back. Creating the table comes first, and
 * destroying it frees the drive locks before it undoes blocks.
 */
#include "cd/discwriter/drive_locks.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstring>
#include <mutex>

#include "cd/discwriter/mutex_guard.h"
#include "kernel/errors.h"
#include "kernel/filemapping.h"
#include "kernel/handles.h"
#include "kernel/registry.h"
#include "kernel/sync.h"
#include "kernel/user_info.h"
#include "user/windows.h"

namespace discwriter {

namespace {

constexpr char kExplorerKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CD Burning";
constexpr char kBackupKey[] = "Software\\Velnor\\PzMutex";
constexpr char kBlockGuardName[] = "Global\\PzXpBlockMutex";
constexpr char kBlockMutexName[] = "Global\\XpBlockMutex";
constexpr char kRecorderValue[] = "CD Recorder Drive";
constexpr char kDriveTypeValue[] = "Drive Type";
constexpr char kLockCountValue[] = "LockCount";
constexpr UINT kExplorerRefreshCommand = 41504;

// Copies `text` into `out` of `size` bytes, cut and terminated.
void CopyCut(char* out, int size, const char* text) {
  if (!out || size <= 0) return;
  // One byte is kept for the terminator: "Windows" into 5 bytes gives n = min(7, 4) = 4 and leaves
  // "Wind".
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memcpy(out, text, n);
  out[n] = 0;
}

// Reads the text of a holder map, bounded by the map and the output.
void ReadHolderMap(const std::string& accessName, const std::string& mapName, char* out, int size) {
  // The output is emptied first, so every early way out below leaves a valid empty string rather
  // than the caller's old bytes.
  CopyCut(out, size, "");
  if (!out || size <= 0) return;
  // This is the same mutex name that WriteHolderMap uses around its writing, which keeps the count
  // and the text of one write together.
  PumpedMutexGuard access(accessName.c_str(), nullptr);
  HANDLE map = OpenFileMappingA(FILE_MAP_READ, FALSE, mapName.c_str());
  if (!map) return;
  if (const auto* view = static_cast<const uint8_t*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, kHolderMapBytes))) {
    uint32_t count = 0;
    std::memcpy(&count, view, sizeof count);
    // A new map is all zeros, so a count of 0 means that the holder has made the map but not
    // written its name yet. The count serves only as this mark; the length comes from the text
    // itself.
    if (count != 0) {
      const char* text = reinterpret_cast<const char*>(view + sizeof count);
      const size_t limit = kHolderMapBytes - sizeof count;
      // The map is shared memory, so its text may lack a terminator: the search stops at 4096 - 4
      // = 4092 bytes.
      const size_t length = strnlen(text, limit);
      const size_t n = std::min(length, static_cast<size_t>(size - 1));
      std::memcpy(out, text, n);
      out[n] = 0;
    }
    UnmapViewOfFile(view);
  }
  CloseHandle(map);
}

// Creates a holder map and writes `text` into it; the handle, null when it cannot be made.
HANDLE WriteHolderMap(const std::string& accessName, const std::string& mapName, const char* text) {
  // The caller must keep the returned handle open: the named map lives only as long as some handle
  // or view does, and the view is unmapped below.
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHolderMapBytes, mapName.c_str());
  if (!map) return nullptr;
  PumpedMutexGuard access(accessName.c_str(), nullptr);
  if (auto* view = static_cast<uint8_t*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, kHolderMapBytes))) {
    // Room is left for the 4 count bytes and one terminator, so at most 4096 - 4 - 1 = 4091
    // characters are stored. "Burn" is stored with count 5.
    const size_t limit = kHolderMapBytes - sizeof(uint32_t) - 1;
    const size_t length = std::min(std::strlen(text), limit);
    // An empty name is stored as two NULs, so that its count is not 0.
    const uint32_t count = length == 0 ? 2 : static_cast<uint32_t>(length + 1);
    std::memset(view, 0, kHolderMapBytes);
    std::memcpy(view, &count, sizeof count);
    std::memcpy(view + sizeof count, text, length);
    UnmapViewOfFile(view);
  }
  return map;
}

// Clears the caller's handle too, so that a second call on the same variable does nothing.
void Close(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

// Guards the factory, and stays held while the factory runs: a factory that calls
// SetRecorderProbeFactory would deadlock.
std::mutex g_probeMutex;
RecorderProbeFactory g_probeFactory;

std::unique_ptr<RecorderProbe> MakeProbe(char letter) {
  std::lock_guard<std::mutex> lock(g_probeMutex);
  if (g_probeFactory) return g_probeFactory(letter);
  return std::make_unique<RecorderProbe>();
}

// Registry helpers: each false on any failure.
bool ReadDword(HKEY key, const char* name, DWORD* value) {
  // A value of another type may already have been copied out when this returns false, so callers
  // must go by the result and not by the number.
  DWORD type = 0, size = sizeof *value;
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
}
bool WriteDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}
bool ReadText(HKEY key, const char* name, std::string* value) {
  char text[513] = {};
  // One byte less than the zeroed buffer is offered, so a value stored without its terminator
  // still ends in a NUL. Text over 512 bytes does not fit and counts as a failure.
  DWORD type = 0, size = sizeof text - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ) return false;
  *value = text;
  return true;
}
bool WriteText(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}
bool HasValue(HKEY key, const char* name) {
  return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Owns one registry key and closes it at the end of the scope. Open or create just once per
// object, as neither call closes a key that is already held.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool Open(HKEY parent, const char* name) { return RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key_) == ERROR_SUCCESS; }
  bool Create(HKEY parent, const char* name) {
    return RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_,
                           nullptr) == ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Collects all names before the caller acts on them, so changes made to keys in the caller's loop
// cannot shift the enumeration index.
std::vector<std::string> Subkeys(HKEY key) {
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[256];
    // Set anew on each pass, because the call replaces it with the length of the name it found.
    DWORD size = sizeof name;
    if (RegEnumKeyEx(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

// The "LockCount" in force, 0 when none.
DWORD LockCount() {
  Key backup;
  DWORD count = 0;
  if (!backup.Open(HKEY_CURRENT_USER, kBackupKey) || !ReadDword(backup.get(), kLockCountValue, &count)) return 0;
  return count;
}

// Posts the refresh to the first visible window of either Explorer class. TRUE passes on to the
// next window; FALSE ends the enumeration, so one window at most gets the command.
BOOL RefreshOne(HWND hwnd, LPARAM) {
  char cls[64];
  if (!GetClassNameA(hwnd, cls, sizeof cls)) return TRUE;
  if (std::strcmp(cls, "CabinetWClass") != 0 && std::strcmp(cls, "ExploreWClass") != 0) return TRUE;
  if (!(static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & WS_VISIBLE)) return TRUE;
  PostMessageA(hwnd, WM_COMMAND, kExplorerRefreshCommand, 0);
  return FALSE;
}

void RefreshExplorer() { EnumWindows(RefreshOne, 0); }

// Null until DriveLocks::Create and again after Destroy; LockDrive then does nothing and reports
// 0.
std::unique_ptr<DriveLocks> g_table;

// For drive D, Acquire turns these bases into the mutexes "PzMDKMutexBlock_D" and
// "Global\PzMDKMutexBlock_DGlobal", and the maps "Global\PzMDKMapName_DApp" and
// "Global\PzMDKMapName_DUser". Other programs meet on these names, so they must not change.
std::string LockName(char letter) { return std::string("PzMDKMutexBlock_") + letter; }
std::string MapName(char letter) { return std::string("PzMDKMapName_") + letter; }

}  // namespace

// ---- OwnerLock ----

int OwnerLock::Acquire(const std::string& n, const std::string& m, const char* program, char* user, int userSize,
                       char* holder, int holderSize) {
  // Handles still held from an earlier call would make the names exist already, and this object
  // would then see itself as the other holder.
  Release();
  HANDLE global = CreateMutexA(nullptr, FALSE, ("Global\\" + n + "Global").c_str());
  // The last error must be read before the next CreateMutexA call, which sets it anew.
  const bool globalExisted = global && GetLastError() == ERROR_ALREADY_EXISTS;
  HANDLE session = CreateMutexA(nullptr, FALSE, n.c_str());
  const bool sessionExisted = session && GetLastError() == ERROR_ALREADY_EXISTS;
  if (!global || !session) {
    Close(global);
    Close(session);
    return kFailure;
  }
  // Either name is enough to refuse: the plain one shows a holder in this session, the global one
  // a holder in any session. A second OwnerLock in this same process is refused too.
  if (globalExisted || sessionExisted) {
    // Closed before the holder is looked up, since an open handle here would keep the name alive
    // and the drive locked after its real holder has gone.
    Close(global);
    Close(session);
    QueryHolder(n, m, user, userSize, holder, holderSize);
    return kHeldByOther;
  }
  global_ = global;
  session_ = session;
  // A map that cannot be made leaves the lock taken: only the holder's name is missing then.
  appMap_ = WriteHolderMap("Global\\" + n + "Access", "Global\\" + m + "App", program ? program : "");
  char userName[261] = {};
  DWORD size = sizeof userName - 1;
  if (!GetUserNameA(userName, &size)) userName[0] = 0;
  userMap_ = WriteHolderMap("Global\\" + n + "Access", "Global\\" + m + "User", userName);
  return kAcquired;
}

int OwnerLock::QueryHolder(const std::string& n, const std::string& m, char* user, int userSize, char* holder,
                           int holderSize) {
  // Without a map base neither output is touched.
  if (m.empty()) return 0;
  ReadHolderMap("Global\\" + n + "Access", "Global\\" + m + "User", user, userSize);
  ReadHolderMap("Global\\" + n + "Access", "Global\\" + m + "App", holder, holderSize);
  return 1;
}

// The maps go first and the mutexes last: a new taker needs both mutex names gone, so by then this
// holder's names are no longer kept alive from here.
void OwnerLock::Release() {
  Close(appMap_);
  Close(userMap_);
  Close(session_);
  Close(global_);
}

// ---- probe ----

void SetRecorderProbeFactory(RecorderProbeFactory factory) {
  std::lock_guard<std::mutex> lock(g_probeMutex);
  g_probeFactory = std::move(factory);
}

// ---- Explorer block ----

bool IsExplorerBlocked() {
  // The count is read under the guard that Apply holds while changing it. When the guard cannot be
  // had, the answer is the same as for no block.
  PumpedMutexGuard guard(kBlockGuardName, nullptr);
  if (!guard.Owned()) return false;
  return LockCount() != 0;
}

// Tries to take every letter and lets go of each at the end of its pass. Locks held by this
// process count as well, so callers free their own first; a trial that fails for want of a mutex
// also counts as locked.
bool IsAnyDriveLocked() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    OwnerLock probe;
    char user[kNameBytes], holder[kNameBytes];
    if (probe.Acquire(LockName(letter), MapName(letter), "DllUnload", user, sizeof user, holder, sizeof holder) !=
        OwnerLock::kAcquired) {
      return true;
    }
  }
  return false;
}

// Only lets go of the mutex. Undoing the blocks is left to the DriveLocks destructor, whose body
// runs while this member is still alive.
ExplorerBurnBlock::~ExplorerBurnBlock() { Close(xpMutex_); }

bool ExplorerBurnBlock::Apply(bool block) {
  PumpedMutexGuard guard(kBlockGuardName, nullptr);
  if (!guard.Owned()) return false;
  Key explorer;
  // Opened only to see that the key exists, so that nothing is counted for a user without it; Step
  // opens it again.
  if (!explorer.Open(HKEY_CURRENT_USER, kExplorerKey)) return false;
  Step(block);
  return true;
}

// A failed registry step ends the step where it is; what it changed stays changed.
void ExplorerBurnBlock::Step(bool block) {
  // The caller must hold the block guard, as the count is read, changed and written back across
  // processes. A block of 0 to 1 changes the values and 1 to 2 only counts; a restore of 2 to 1
  // only counts and 1 to 0 puts the values back.
  Key explorer, backup;
  if (!explorer.Open(HKEY_CURRENT_USER, kExplorerKey) || !backup.Create(HKEY_CURRENT_USER, kBackupKey)) return;
  DWORD count = 0;
  bool goOn = true;
  const bool present = ReadDword(backup.get(), kLockCountValue, &count);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kBlockMutexName);
  if (!mutex) return;
  // Read straight after the creation, before another call can replace it. An existing mutex means
  // that some process with a block is still alive, so the stored count can be believed.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (present && existed) {
    // Only this extra handle is closed; the one in xpMutex_, if this process has it, keeps the
    // name alive.
    CloseHandle(mutex);
    if (block) {
      ++ownCount_;
      ++count;
      goOn = count < 2;
    } else {
      --ownCount_;
      if (count > 0) --count;
      goOn = count == 0;
    }
  } else {
    // No count, or nobody alive keeps the mutex: whatever count was left behind is stale. The first
    // block takes the mutex too, so that a second one in force counts instead of starting over.
    if (existed) {
      CloseHandle(mutex);
    } else {
      Close(xpMutex_);
      xpMutex_ = mutex;
    }
    ownCount_ += block ? 1 : -1;
    count = block ? 1 : 0;
  }
  // The count is stored before any value is touched, and for a block or restore that is neither
  // the first nor the last it is the only change.
  if (!WriteDword(backup.get(), kLockCountValue, count) || !goOn) return;

  Key explorerDrives;
  const bool hasDrives = explorerDrives.Open(explorer.get(), "Drives");
  if (block) {
    std::string recorder;
    if (ReadText(explorer.get(), kRecorderValue, &recorder)) {
      // A value already in the backup is kept. After a holder died mid-block, the live value is
      // the blanked one, and saving it would lose the real setting.
      if (!HasValue(backup.get(), kRecorderValue) && !WriteText(backup.get(), kRecorderValue, recorder)) return;
      if (!WriteText(explorer.get(), kRecorderValue, "")) return;
    }
    if (hasDrives) {
      Key backupDrives;
      if (!backupDrives.Create(backup.get(), "Drives")) return;
      for (const std::string& volume : Subkeys(explorerDrives.get())) {
        Key saved, live;
        if (!saved.Create(backupDrives.get(), volume.c_str()) || !live.Open(explorerDrives.get(), volume.c_str())) return;
        DWORD type = 0;
        if (!ReadDword(live.get(), kDriveTypeValue, &type)) continue;
        // As with the recorder value, the first saved type wins, and it is saved before the live
        // one is overwritten.
        if (!HasValue(saved.get(), kDriveTypeValue) && !WriteDword(saved.get(), kDriveTypeValue, type)) return;
        if (!WriteDword(live.get(), kDriveTypeValue, 3)) return;
      }
    }
  } else {
    if (hasDrives) {
      Key backupDrives;
      if (backupDrives.Open(backup.get(), "Drives")) {
        for (const std::string& volume : Subkeys(explorerDrives.get())) {
          {
            Key saved, live;
            DWORD type = 0;
            // Volumes that have no saved type were not changed by the block and are left as they
            // are.
            if (saved.Open(backupDrives.get(), volume.c_str()) && ReadDword(saved.get(), kDriveTypeValue, &type)) {
              if (!live.Open(explorerDrives.get(), volume.c_str()) || !WriteDword(live.get(), kDriveTypeValue, type))
                return;
              // The saved type goes only after the live one is written, so a failure between the
              // two still leaves a copy to restore from.
              if (RegDeleteValue(saved.get(), kDriveTypeValue) != ERROR_SUCCESS) return;
            }
          }
          // The inner braces have closed the handle to this key by now, so it is deleted with none
          // open here.
          RegDeleteKey(backupDrives.get(), volume.c_str());
        }
      }
    }
    // Clears what the loop did not reach, such as saved volumes that Explorer no longer lists.
    RegDeleteTree(backup.get(), "Drives");
    std::string recorder;
    if (ReadText(backup.get(), kRecorderValue, &recorder)) {
      if (!WriteText(explorer.get(), kRecorderValue, recorder)) return;
      if (RegDeleteValue(backup.get(), kRecorderValue) != ERROR_SUCCESS) return;
    }
  }
  RefreshExplorer();
}

// ---- the table ----

DriveLockEntry::DriveLockEntry(char l) : letter(l), probe(MakeProbe(l)) {}

// Calls are not counted: a second one keeps the table there is, and a single Destroy ends it.
void DriveLocks::Create() {
  if (!g_table) g_table.reset(new DriveLocks());
}

void DriveLocks::Destroy() { g_table.reset(); }

DriveLocks::~DriveLocks() {
  // The own drive locks must go first, or the check on the next line would find them and report a
  // locked drive. If others still hold one, only this process's blocks are undone: with a count of
  // 3 and one own block it stops at 2.
  for (auto& entry : entries_) entry.reset();
  RestoreWhileBlocked(IsAnyDriveLocked());
}

void DriveLocks::RestoreWhileBlocked(bool onlyOwn) {
  while (IsExplorerBlocked() && (!onlyOwn || block_.OwnCount() != 0)) {
    const DWORD before = LockCount();
    block_.Apply(false);
    // Apply may fail without lowering the count; without this test the loop would then never end.
    if (LockCount() >= before) break;
  }
}

// The buffer goes both ways: the caller's program name comes in, and on a refusal the holder's
// name may come back. It must have room for kNameBytes bytes, whatever the length of the name.
int32_t DriveLocks::LockDrive(const char* drive, int32_t mode, char* name) {
  if (!drive || !name) return 4;
  if (!g_table) return 0;
  char letter = drive[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 14;
  auto& slot = g_table->entries_[letter - 'A'];
  // Made on first use and kept until the table goes, along with the probe chosen at that moment.
  // 'd' becomes 'D' and uses slot 3.
  if (!slot) slot = std::make_unique<DriveLockEntry>(letter);
  // The caller's name is read within the buffer's size.
  name[kNameBytes - 1] = 0;
  switch (mode) {
    case 4: return g_table->Take(*slot, name);
    case 8: return g_table->Give(*slot, name);
    case 16: return g_table->Query(*slot, name);
    default: return 14;
  }
}

int32_t DriveLocks::Take(DriveLockEntry& entry, char* name) {
  if (!entry.lock.Held()) {
    char user[kNameBytes], holder[kNameBytes];
    const int result = entry.lock.Acquire(LockName(entry.letter), MapName(entry.letter), name, user, sizeof user,
                                          holder, sizeof holder);
    if (result == OwnerLock::kAcquired) {
      // Asked only once the lock is taken, so no other user of these locks can step in between;
      // the lock is given back when the system has the drive.
      if (entry.probe->IsHeldByWindows()) {
        entry.lock.Release();
        CopyCut(name, kNameBytes, "Windows");
        return 14;
      }
      entry.holder = name;
      block_.Apply(true);
      return 0;
    }
    if (result == OwnerLock::kHeldByOther) CopyCut(name, kNameBytes, holder);
    return 14;
  }
  // Taking again under the same name succeeds without another block, so a held drive is counted
  // once however often it is taken.
  if (entry.holder == name) {
    if (entry.probe->IsHeldByWindows()) {
      entry.lock.Release();
      entry.holder.clear();
      CopyCut(name, kNameBytes, "Windows");
      return 14;
    }
    return 0;
  }
  CopyCut(name, kNameBytes, entry.holder.c_str());
  return 14;
}

int32_t DriveLocks::Give(DriveLockEntry& entry, char* name) {
  if (!entry.lock.Held()) return 14;
  // Only the name that took the lock can give it back; any other caller learns who holds it.
  if (entry.holder != name) {
    CopyCut(name, kNameBytes, entry.holder.c_str());
    return 14;
  }
  entry.holder.clear();
  // Released before the check for locked drives, which would otherwise find this one.
  entry.lock.Release();
  if (IsExplorerBlocked()) block_.Apply(false);
  // With no drive locked anywhere, counts left over from other processes are removed as well,
  // until the count is 0.
  if (!IsAnyDriveLocked()) RestoreWhileBlocked(false);
  return 0;
}

// Returns 0 only for a free drive. One held by this process is refused too, even when its own
// holder asks.
int32_t DriveLocks::Query(DriveLockEntry& entry, char* name) {
  if (entry.lock.Held()) {
    if (entry.probe->IsHeldByWindows()) {
      CopyCut(name, kNameBytes, "Windows");
    } else {
      char user[kNameBytes];
      OwnerLock::QueryHolder(LockName(entry.letter), MapName(entry.letter), user, sizeof user, name, kNameBytes);
    }
    return 14;
  }
  // Nothing is kept from the trial: the lock is dropped again at once, so a 0 tells the state at
  // this moment and reserves nothing.
  OwnerLock trial;
  char user[kNameBytes], holder[kNameBytes];
  const int result =
      trial.Acquire(LockName(entry.letter), MapName(entry.letter), name, user, sizeof user, holder, sizeof holder);
  if (result == OwnerLock::kAcquired) {
    trial.Release();
    if (entry.probe->IsHeldByWindows()) {
      CopyCut(name, kNameBytes, "Windows");
      return 14;
    }
    return 0;
  }
  if (result == OwnerLock::kHeldByOther) CopyCut(name, kNameBytes, holder);
  return 14;
}

}  // namespace discwriter
