// A real CD device: /dev/sr* or /dev/sg* of peripheral type 5, commanded through SG_IO.
#pragma once

#include <string>
#include <vector>

#include "cd/device.h"

namespace vs::cd {

struct RealDeviceInfo {
  std::string path;
  int host = 0;
  int target = 0;
};

// The CD devices the system has, by Linux SCSI host and target, each once.
VS_PLATFORM_API std::vector<RealDeviceInfo> FindRealDevices();
// For tests: the folder FindRealDevices reads in place of /sys (an empty one: the machine's drives
// are left alone). Set before the layer is first used.
VS_PLATFORM_API void FindRealDevicesUnder(const std::string& sysfs);

class RealDevice : public Device {
 public:
  RealDevice(const RealDeviceInfo& info, int fd, uint32_t maxTransfer);
  ~RealDevice() override;
  int Host() const { return host_; }
  const std::string& Path() const { return path_; }
  bool Simulated() const override { return false; }
  uint32_t MaxTransfer() const override { return maxTransfer_; }
  int Io(sg_io_hdr_t& request) override;
  bool HoldVolume() override;
  void ReleaseVolume() override;

  // Opens the device read-write and non-blocking (read-only where that is all it allows); null when
  // it cannot be opened.
  static std::shared_ptr<RealDevice> Open(const RealDeviceInfo& info);

 private:
  std::string path_;
  int host_;
  int fd_;
  uint32_t maxTransfer_;
  int holdFd_ = -1;
  int holds_ = 0;
};

}  // namespace vs::cd
