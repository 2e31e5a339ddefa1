/*
 * Builds and owns the array of drive objects, and keeps a system-wide lock that names its holder.
 * CreateDriveList turns each scanned device into a drive by way of the identification table or,
 * failing that, the drive support file; the other list calls only work on the array it leaves. The
 * lock does not depend on any CDrives object: its state is a named mutex, a named mapping with the
 * holder's name, and two process-wide handles guarded by g_lockGuard. A static object at the end
 * releases those handles when the library is unloaded.
 */
#include "cd/drives/drive_list.h"
#include "cd/drives/drive_models.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "cd/drives/drive_image.h"
#include "cd/drives/drive_mmc.h"
#include "cd/drives/drive_settings.h"
#include "cd/drives/scsi_transport.h"
#include "kernel/debug.h"
#include "kernel/errors.h"
#include "kernel/filemapping.h"
#include "kernel/handles.h"
#include "kernel/modules.h"
#include "kernel/sync.h"

namespace drivelib {

namespace {

constexpr char kLockMutexName[] = "VsDriveLib Lock Mutex Handle";
constexpr char kLockMappingName[] = "VsDriveLib Shared mapped filename";
// Four bytes for the name's length followed by up to 260 bytes of name.
constexpr DWORD kLockMappingSize = 264;
constexpr uint32_t kMaxHolderName = 260;

DriveListFault g_fault = DriveListFault::kNone;
int32_t g_faultIndex = 0;

std::mutex g_lockGuard;
HANDLE g_lockMutex = nullptr;
HANDLE g_lockMapping = nullptr;

// Trims the end only, as inquiry product fields are padded with spaces. Null gives an empty
// string.
std::string WithoutTrailingSpace(const char* text) {
  std::string s(text ? text : "");
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

}  // namespace

void SetDriveListFaultForTest(DriveListFault fault, int32_t index) {
  g_fault = fault;
  g_faultIndex = index;
}

CDrive* CreateDriveOfType(int32_t commandType, int32_t hostAdapter, int32_t target) {
  // The counter runs down only while the constructor fault is set. With index 2 two drives are
  // created, the third call throws, and the counter is then negative, so later calls pass.
  if (g_fault == DriveListFault::kConstructor && g_faultIndex-- == 0) throw CDrivesException();
  return CreateModelDrive(commandType, hostAdapter, target);
}

void ReleaseHeldLock() {
  std::lock_guard guard(g_lockGuard);
  if (g_lockMutex) CloseHandle(g_lockMutex);
  if (g_lockMapping) CloseHandle(g_lockMapping);
  // Clearing the handles makes a second release, or a later UnlockVsDriveLib with the old handle,
  // do nothing.
  g_lockMutex = g_lockMapping = nullptr;
}

}  // namespace drivelib

using namespace drivelib;

CDrives::CDrives() = default;

CDrives::~CDrives() {
  for (int32_t i = 0; i < size_; ++i) delete items_[i];
  delete[] items_;
  // The library is freed after the drives, because a drive's destructor can still send a command:
  // CDriveMMC's allows medium removal again.
  if (aspi_) FreeLibrary(aspi_);
}

uint32_t CDrives::CreateDriveList(int32_t withImageDrive, int32_t waitMode, char* registryRoot) {
  SetWaitMode(waitMode);
  SetRegistryRoot(registryRoot);
  SetVirtualCdFlag(RegReadDword("", "VirtualCD Flag", 0));
  // Failures before the device loop go through here, so the caller still gets a usable image drive
  // along with the error code if it asked for one.
  auto imageAlone = [&](uint32_t result) {
    if (withImageDrive == 1) {
      items_ = new (std::nothrow) CDrive*[1];
      if (items_) {
        items_[0] = new (std::nothrow) CDriveImage();
        size_ = 1;
      }
    }
    return result;
  };
  HMODULE module = nullptr;
  const int32_t loaded = ScsiTransport::LoadAspi(&module);
  // Kept before the result is checked, so the destructor frees whatever handle came back even when
  // loading did not fully succeed.
  aspi_ = module;
  if (loaded != 1) return imageAlone(21);

  ScsiTransport scanner;
  int32_t count = 0;
  SCSI_InquiryData* devices = nullptr;
  int32_t adapters = -1;
  try {
    devices = scanner.ScanDevices(&count);
    if (!devices || count == 0) return imageAlone(20);
    adapters = scanner.GetHostAdapterCount();
  } catch (const CScsiBusException&) {
    OutputDebugStringA("CreateDriveList: the bus failed during the scan\n");
    std::free(devices);
    return imageAlone(10);
  }
  if (g_fault == DriveListFault::kAdapterCount) adapters = -1;
  if (adapters < 0) {
    std::free(devices);
    return imageAlone(10);
  }
  // One place more than the devices found, for the image drive at the end. size_ grows only as
  // places are filled.
  items_ = new (std::nothrow) CDrive*[static_cast<size_t>(count) + 1]();
  if (!items_) {
    std::free(devices);
    return imageAlone(10);
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t index = SerchSupportProductIDIndex(devices[i].product);
    // A product missing from the table uses the generic row, and only then is the support file
    // consulted. If that has no entry either, the command type is 0.
    if (index < 0) index = kGenericRow;
    int32_t type = kIdentificationTable[index].commandType;
    SupportFunction support{};
    bool fromFile = false;
    if (index == kGenericRow) {
      fromFile = SerchSupportProductIDIndexFromIniFile(devices[i].product, type, support) == 1;
      if (!fromFile) type = 0;
    }
    CDrive* drive = nullptr;
    try {
      drive = CreateDriveOfType(type, devices[i].hostAdapter, devices[i].target);
    } catch (const CDrivesException&) {
      std::free(devices);
      // Drives created so far stay in the list and are deleted by the destructor, but no image
      // drive is added.
      return 40;
    } catch (const CScsiBusException&) {
      std::free(devices);
      return 10;
    }
    // Comes after construction, since CDriveMMC's constructor fills in its own support data, which
    // this replaces.
    if (drive && fromFile) drive->CopySupportFunction(support);
    items_[size_++] = drive;
  }
  std::free(devices);
  // The image drive has to be the last entry: AddImageDrive and DeleteImageDrive find it by taking
  // the last one.
  if (withImageDrive == 1) items_[size_++] = new (std::nothrow) CDriveImage();
  return 1;
}

int32_t CDrives::GetDriveListSize() { return size_; }

CDrive* CDrives::GetDriveAt(int32_t index) { return index < 0 || index >= size_ ? nullptr : items_[index]; }

int32_t CDrives::AddImageDrive(CString path) {
  CDrive* last = GetDriveAt(size_ - 1);
  return last ? static_cast<int32_t>(last->OpenFile(path, 0)) : 0;
}

// Closes the image file only. The drive object stays in the list and can be given another file
// through AddImageDrive.
int32_t CDrives::DeleteImageDrive() {
  CDrive* last = GetDriveAt(size_ - 1);
  if (!last) return 0;
  last->CloseFile();
  return 1;
}

int32_t CDrives::SerchSupportProductIDIndex(char* product) {
  const std::string wanted = WithoutTrailingSpace(product);
  for (int i = 0; i < kIdentificationRows; ++i) {
    if (wanted == kIdentificationTable[i].product) return i;
  }
  return -1;
}

int32_t CDrives::SerchSupportProductIDIndexFromIniFile(char* product, int32_t& commandType, SupportFunction& support) {
  return ReadDriveSupportFile(product, commandType, support);
}

// The lock is the mere existence of the named mutex, which nobody ever waits on or owns. A second
// call therefore fails in the same process too.
HANDLE CDrives::LockVsDriveLib(char* applicationName) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kLockMutexName);
  if (!mutex) return nullptr;
  // Must be read before CreateFileMappingA, which sets the last error itself.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kLockMappingSize, kLockMappingName);
  if (!mapping) {
    CloseHandle(mutex);
    return nullptr;
  }
  if (existed) {
    CloseHandle(mapping);
    CloseHandle(mutex);
    return nullptr;
  }
  auto* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kLockMappingSize));
  if (!view) {
    CloseHandle(mapping);
    CloseHandle(mutex);
    return nullptr;
  }
  const uint32_t length = applicationName ? static_cast<uint32_t>(std::min<size_t>(std::strlen(applicationName), kMaxHolderName)) : 0;
  std::memcpy(view, &length, sizeof length);
  if (length) std::memcpy(view + 4, applicationName, length);
  UnmapViewOfFile(view);
  std::lock_guard guard(g_lockGuard);
  g_lockMutex = mutex;
  g_lockMapping = mapping;
  return mutex;
}

int32_t CDrives::UnlockVsDriveLib(HANDLE lock) {
  std::lock_guard guard(g_lockGuard);
  if (!lock || lock != g_lockMutex) return 0;
  CloseHandle(g_lockMutex);
  CloseHandle(g_lockMapping);
  g_lockMutex = g_lockMapping = nullptr;
  return 1;
}

void CDrives::getLockedAppName(char* buffer) {
  if (!buffer) return;
  HANDLE mapping = nullptr;
  bool opened = false;
  {
    std::lock_guard guard(g_lockGuard);
    mapping = g_lockMapping;
  }
  if (!mapping) {
    // Without a lock of its own the process opens the holder's mapping by name. If there is none,
    // this creates a zero-filled one, whose length 0 copies nothing. LockVsDriveLib judges by the
    // mutex, so this temporary mapping is not mistaken for a lock.
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kLockMappingSize, kLockMappingName);
    if (!mapping) return;
    opened = true;
  }
  if (const auto* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kLockMappingSize))) {
    uint32_t length = 0;
    std::memcpy(&length, view, sizeof length);
    // The mapping is anyone's to write: a length beyond the field reads as no name.
    if (length <= kMaxHolderName) std::memcpy(buffer, view + 4, length);
    UnmapViewOfFile(view);
  }
  if (opened) CloseHandle(mapping);
}

namespace {

// The library's one application object: unloading the library releases a lock still held.
class CVsDriveLibApp {
 public:
  CVsDriveLibApp() = default;
  ~CVsDriveLibApp() { drivelib::ReleaseHeldLock(); }
  CVsDriveLibApp(const CVsDriveLibApp&) = delete;
  CVsDriveLibApp& operator=(const CVsDriveLibApp&) = delete;
};
// Defined after g_lockGuard in this file and so destroyed before it, which keeps the mutex alive
// for ReleaseHeldLock.
CVsDriveLibApp theApp;

}  // namespace
