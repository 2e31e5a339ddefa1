// The rip helper's module object: the platform choice, the drive list and the cross-process lock.
#pragma once

#include <memory>
#include <vector>

#include "cd/rip/rip_drive.h"

class CDrives;

namespace cdrip {

enum class RipPlatform {
  kSystem,     // as GetVersionExA reports
  kNt,         // device controls on "\\.\X:"
  kWindows9x,  // through the drive library
};

class RipModule final : public RipObject<CdRipModule, kCdRipModuleTag> {
 public:
  explicit RipModule(RipPlatform platform = RipPlatform::kSystem);

  void Destroy() override { delete this; }
  uint32_t EnumerateDrives(int imageDriveWhenEmpty, int option, const char* registryKey) override;
  int32_t GetDriveCount() override { return static_cast<int32_t>(drives_.size()); }
  CdRipDrive* GetDriveAt(unsigned index) override { return index < drives_.size() ? drives_[index] : nullptr; }
  CdRipDrive* FindDriveByLetter(int letterIndex) override;
  HANDLE LockDrives(char* appName) override;
  int32_t UnlockDrives(HANDLE handle) override;
  void GetLockedAppName(char* name) override;

  bool readTocEx() const { return readTocEx_; }
  bool usesDriveLibrary() const { return library_ != nullptr; }

 private:
  ~RipModule() override;

  bool readTocEx_ = false;
  std::unique_ptr<CDrives> library_;
  std::vector<RipDrive*> drives_;
  HANDLE mutex_ = nullptr;
};

}  // namespace cdrip
