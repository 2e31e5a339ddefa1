// The locks shared with other programs that drive recorders through the kit: the per-drive owner
// lock with its holder's names in shared maps, the probe of the system's own recorder service, and
// the block of the desktop's CD burning while any drive is locked.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "kernel/types.h"

namespace discwriter {
// The name buffers of the lock, in bytes with the terminator.
inline constexpr int kNameBytes = 260;
}  // namespace discwriter

namespace discwriter {

// The bytes of each holder map: a 32-bit count, then the terminated text.
inline constexpr int kHolderMapBytes = 4096;

// The cross-process lock on one name N, with the holder's program and user names in the maps of
// base M. Holding the handles is holding the lock; a holder that dies frees it.
class OwnerLock {
 public:
  enum Result { kAcquired = 0, kFailure = 1, kHeldByOther = 3 };
  OwnerLock() = default;
  ~OwnerLock() { Release(); }
  OwnerLock(const OwnerLock&) = delete;
  OwnerLock& operator=(const OwnerLock&) = delete;

  // Takes the lock under `program`; when another holds it, their names go into the outputs (cut to
  // the output size less one, terminated).
  int Acquire(const std::string& n, const std::string& m, const char* program, char* user, int userSize,
              char* holder, int holderSize);
  // Reads the holder's names without taking the lock: 1, or 0 without a map base.
  static int QueryHolder(const std::string& n, const std::string& m, char* user, int userSize, char* holder,
                         int holderSize);
  void Release();
  bool Held() const { return session_ != nullptr; }

 private:
  HANDLE global_ = nullptr, session_ = nullptr, appMap_ = nullptr, userMap_ = nullptr;
};

// Whether the system's own recorder service holds a drive. Linux has none, so the default probe
// says no; tests install one that says yes.
class RecorderProbe {
 public:
  virtual ~RecorderProbe() = default;
  virtual bool IsHeldByWindows() { return false; }
};
using RecorderProbeFactory = std::function<std::unique_ptr<RecorderProbe>(char letter)>;
// Null restores the default probe. Entries take their probe when first used.
void SetRecorderProbeFactory(RecorderProbeFactory factory);

// Turns the desktop's CD burning off (block) or back on (restore) in the caller's own hive, counting
// the blocks in force across processes in "LockCount".
class ExplorerBurnBlock {
 public:
  ~ExplorerBurnBlock();
  // False when the caller's "CD Burning" key is missing or the guard cannot be had.
  bool Apply(bool block);
  int32_t OwnCount() const { return ownCount_; }

 private:
  void Step(bool block);
  HANDLE xpMutex_ = nullptr;
  int32_t ownCount_ = 0;
};

bool IsExplorerBlocked();
bool IsAnyDriveLocked();

struct DriveLockEntry {
  explicit DriveLockEntry(char letter);
  char letter;
  OwnerLock lock;
  std::unique_ptr<RecorderProbe> probe;
  std::string holder;  // the name this process took the lock under; empty when it holds none
};

// One per process while the kit is started: the Explorer block and an entry per letter.
class DriveLocks {
 public:
  static void Create();
  static void Destroy();
  // Slot 24 for the letter `drive[0]`: 0 done, 14 refused; 0 and nothing done without a table.
  static int32_t LockDrive(const char* drive, int32_t mode, char* name);

  ~DriveLocks();

 private:
  DriveLocks() = default;
  int32_t Take(DriveLockEntry& entry, char* name);
  int32_t Give(DriveLockEntry& entry, char* name);
  int32_t Query(DriveLockEntry& entry, char* name);
  // Restores while the block stays in force and each pass lowers "LockCount".
  void RestoreWhileBlocked(bool onlyOwn);

  ExplorerBurnBlock block_;
  std::array<std::unique_ptr<DriveLockEntry>, 26> entries_;
};

}  // namespace discwriter
