/*
 * Lists the CD drives and keeps a lock for one holder at a time, in one of two ways fixed by the
 * constructor. With library_ set, calls go to the drive library; without it, the module probes the
 * letters A to Z and uses a named mutex. EnumerateDrives must run before a drive can be looked up,
 * and the drive objects belong to the module.
 */
#include "cd/rip/rip_module.h"

#include <cstdio>

#include "cd/drives/drive_list.h"
#include "cd/volumes.h"
#include "kernel/errors.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/system_info.h"

namespace cdrip {

namespace {
constexpr char kMutexName[] = "VsCdRip_Mutex";
}  // namespace

RipModule::RipModule(RipPlatform platform) {
  bool nt = platform == RipPlatform::kNt;
  DWORD major = 5, minor = 1;
  if (platform == RipPlatform::kSystem) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    nt = GetVersionExA(&version) && version.dwPlatformId == 2;
    major = version.dwMajorVersion;
    minor = version.dwMinorVersion;
  }
  if (!nt) {
    library_ = std::make_unique<CDrives>();
    return;
  }
  // True for 5.1 and 5.2, false for 5.0 and 6.0. A forced kNt asks no version and keeps the preset
  // 5.1.
  readTocEx_ = major == 5 && minor != 0;
}

RipModule::~RipModule() {
  // Destroy ignores the reference count, so drive pointers handed out end with the module.
  for (RipDrive* drive : drives_) drive->Destroy();
  if (mutex_) {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

uint32_t RipModule::EnumerateDrives(int imageDriveWhenEmpty, int option, const char* registryKey) {
  if (library_) {
    const uint32_t result = library_->CreateDriveList(imageDriveWhenEmpty, option, const_cast<char*>(registryKey));
    for (int i = 0; i < library_->GetDriveListSize(); ++i) {
      if (CDrive* drive = library_->GetDriveAt(i)) drives_.push_back(new RipDrive(drive));
    }
    return result;
  }
  for (int letter = 0; letter < 26; ++letter) {
    char root[4];
    std::snprintf(root, sizeof root, "%c:\\", 'A' + letter);
    if (GetDriveTypeA(root) == DRIVE_CDROM) drives_.push_back(new RipDrive(letter, readTocEx_));
  }
  return 1;
}

CdRipDrive* RipModule::FindDriveByLetter(int letterIndex) {
  for (RipDrive* drive : drives_) {
    SCSI_InquiryData data{};
    if (drive->Inquiry(&data) == 0) return nullptr;
    if (data.driveIndex == static_cast<uint8_t>(letterIndex)) return drive;
  }
  return nullptr;
}

HANDLE RipModule::LockDrives(char* appName) {
  if (library_) return library_->LockVsDriveLib(appName);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kMutexName);
  if (!mutex) return nullptr;
  // Another holder, in this process or another: the lock is theirs.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // The refused handle must be closed too, or it would keep the name alive after the holder lets
    // go.
    CloseHandle(mutex);
    return nullptr;
  }
  mutex_ = mutex;
  return mutex_;
}

int32_t RipModule::UnlockDrives(HANDLE handle) {
  if (library_) return library_->UnlockVsDriveLib(handle);
  if (!handle || handle != mutex_) return 0;
  // The name's existence is the lock, so closing its last handle frees it.
  CloseHandle(mutex_);
  mutex_ = nullptr;
  return 1;
}

void RipModule::GetLockedAppName(char* name) {
  if (library_) library_->getLockedAppName(name);
}

}  // namespace cdrip
