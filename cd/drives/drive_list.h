// CDrives: the entry object of the library. It lists the CD drives (loading ASPI, scanning every
// host adapter, identifying each device and creating the class that knows its command set), and it
// holds the lock with which one application at a time claims the drives.
#pragma once

#include <cstdint>

#include "cd/drives/drive.h"

class VS_DRIVELIB_API CDrives {
 public:
  CDrives();
  ~CDrives();
  // One list, one owner.
  CDrives(const CDrives&) = delete;
  CDrives& operator=(const CDrives&) = delete;

  // 1 list built; 10 no adapter count (or a bus failure during the scan); 20 no CD device; 21 no
  // ASPI layer or one that is not ready; 40 a drive's constructor failed.
  uint32_t CreateDriveList(int32_t withImageDrive, int32_t waitMode, char* registryRoot);
  int32_t GetDriveListSize();
  CDrive* GetDriveAt(int32_t index);
  int32_t AddImageDrive(CString path);
  int32_t DeleteImageDrive();

  // The lock: a handle, or null when another holder (or this process) has it.
  HANDLE LockVsDriveLib(char* applicationName);
  int32_t UnlockVsDriveLib(HANDLE lock);
  // Copies the holder's name (at most 260 bytes, no terminating zero) into a zeroed buffer of 261.
  void getLockedAppName(char* buffer);

 protected:
  int32_t SerchSupportProductIDIndex(char* product);
  int32_t SerchSupportProductIDIndexFromIniFile(char* product, int32_t& commandType, SupportFunction& support);

 private:
  int32_t reserved_ = 0;
  int32_t size_ = 0;
  CDrive** items_ = nullptr;
  HMODULE aspi_ = nullptr;
};

namespace drivelib {

struct IdentificationRow {
  const char* product;
  int32_t commandType;
  int32_t number;
};
inline constexpr int kIdentificationRows = 106;
inline constexpr int kGenericRow = 105;
VS_DRIVELIB_API extern const IdentificationRow kIdentificationTable[kIdentificationRows];

// The drive the class table gives for a command type.
CDrive* CreateDriveOfType(int32_t commandType, int32_t hostAdapter, int32_t target);

// Test seams: the adapter count reads as negative after the scan, or the n-th drive constructor (from
// 0) fails; -1 turns the fault off.
enum class DriveListFault { kNone, kAdapterCount, kConstructor };
VS_DRIVELIB_API void SetDriveListFaultForTest(DriveListFault fault, int32_t index = 0);

// Releases a lock this process still holds (the library's unloading).
VS_DRIVELIB_API void ReleaseHeldLock();

}  // namespace drivelib
