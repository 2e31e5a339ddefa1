/*
 * Finds the machine's CD drives through sysfs and sends them SCSI requests. FindRealDevices lists
 * block nodes first and generic nodes second, merged by host and target; RealDevice::Open turns
 * one entry into a device with its own descriptor for Io. A second, exclusive descriptor exists
 * only while the volume is held, and holds are counted, so each successful HoldVolume needs its
 * ReleaseVolume.
 */
#include "cd/real_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>

#include "kernel/debug.h"

namespace vs::cd {

namespace {

// Empty when the file is missing as well as when its first line is; the callers treat both alike.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// "H:C:T:L" from the device link of a sysfs entry.
bool AddressOf(const std::string& deviceLink, int& host, int& channel, int& target, int& lun) {
  char buffer[4096];
  ssize_t n = readlink(deviceLink.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return false;
  // readlink adds no terminator; the size passed to it left one byte free for this.
  buffer[n] = 0;
  std::string link(buffer);
  std::string last = link.substr(link.rfind('/') + 1);
  // A link ending in "/2:0:1:0" gives host 2, channel 0, target 1 and unit 0; all four numbers
  // must be there.
  return std::sscanf(last.c_str(), "%d:%d:%d:%d", &host, &channel, &target, &lun) == 4;
}

std::vector<std::string> Entries(const char* folder, const char* prefix) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder);
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order. The names sort as text, so sr10 comes before sr2.
  std::sort(names.begin(), names.end());
  return names;
}

std::string& Sysfs() {
  static std::string folder = "/sys";
  return folder;
}

}  // namespace

void FindRealDevicesUnder(const std::string& sysfs) { Sysfs() = sysfs; }

std::vector<RealDeviceInfo> FindRealDevices() {
  std::map<std::pair<int, int>, RealDeviceInfo> found;  // by host and target; sr preferred over sg
  const std::string block = Sysfs() + "/block", generic = Sysfs() + "/class/scsi_generic";
  for (const auto& name : Entries(block.c_str(), "sr")) {
    int host, channel, target, lun;
    // The map's key holds no unit, so other units of a target are passed over.
    if (!AddressOf(block + "/" + name + "/device", host, channel, target, lun) || lun != 0) continue;
    found[{host, target}] = RealDeviceInfo{"/dev/" + name, host, target};
  }
  for (const auto& name : Entries(generic.c_str(), "sg")) {
    const std::string base = generic + "/" + name + "/device";
    if (ReadLine(base + "/type") != "5") continue;
    int host, channel, target, lun;
    if (!AddressOf(base, host, channel, target, lun) || lun != 0) continue;
    // emplace leaves an existing entry alone: a drive found as sr keeps that path, and sg serves
    // only where there was none.
    found.emplace(std::make_pair(host, target), RealDeviceInfo{"/dev/" + name, host, target});
  }
  std::vector<RealDeviceInfo> devices;
  for (auto& [address, info] : found) devices.push_back(info);
  return devices;
}

std::shared_ptr<RealDevice> RealDevice::Open(const RealDeviceInfo& info) {
  // O_NONBLOCK lets the open succeed with no disc in the drive.
  int fd = open(info.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fd = open(info.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    OutputDebugStringA(("CD device " + info.path + " cannot be opened; left out\n").c_str());
    return nullptr;
  }
  uint32_t maxTransfer = 65536;
  const std::string name = info.path.substr(info.path.rfind('/') + 1);
  const std::string limit = ReadLine("/sys/block/" + name + "/queue/max_sectors_kb");
  // The limit is in KB: 512 gives 524288 bytes. Without a readable positive limit the 64 KB stay.
  if (!limit.empty() && std::atoi(limit.c_str()) > 0) maxTransfer = static_cast<uint32_t>(std::atoi(limit.c_str())) * 1024u;
  return std::make_shared<RealDevice>(info, fd, maxTransfer);
}

RealDevice::RealDevice(const RealDeviceInfo& info, int fd, uint32_t maxTransfer)
    : Device(info.target, 5), path_(info.path), host_(info.host), fd_(fd), maxTransfer_(maxTransfer) {}

RealDevice::~RealDevice() {
  Shut();
  if (holdFd_ >= 0) close(holdFd_);
  close(fd_);
}

// Returns 0 or the errno. A 0 says only that the request went through; the drive's own status is
// left in the request.
int RealDevice::Io(sg_io_hdr_t& request) {
  for (;;) {
    if (ioctl(fd_, SG_IO, &request) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool RealDevice::HoldVolume() {
  if (holds_ > 0) {
    ++holds_;
    return true;
  }
  // O_EXCL on a block device fails while it is mounted, and keeps it from being mounted meanwhile.
  int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
  if (fd < 0 && errno == EBUSY) return false;
  // An open that fails for another reason than EBUSY still counts as a hold, with holdFd_ at -1 so
  // that nothing is closed for it later.
  holdFd_ = fd;
  holds_ = 1;
  return true;
}

void RealDevice::ReleaseVolume() {
  // A release without a hold is ignored, and only the last of nested ones closes the descriptor.
  if (holds_ == 0 || --holds_ > 0) return;
  if (holdFd_ >= 0) close(holdFd_);
  holdFd_ = -1;
}

}  // namespace vs::cd
