/*
 * Finds the root of a path, asks its volume for free space and file system, and derives how much a
 * recording may write. Query produces the limits and RecordableBytes turns them into a budget,
 * kept by the caller between calls.
 */
#include "editor/tools/transport/disk_space_info.h"

#include <algorithm>

#include "kernel/tempfiles.h"

// "\\server\share\tmp" gives "\\server\share\" and "C:\tmp" gives "C:\"; a path without the
// closing separator comes back whole.
std::string DiskSpaceInfo::RootOf(const std::string& path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    size_t share = path.find_first_of("\\/", 2);
    if (share == std::string::npos) return path;
    size_t end = path.find_first_of("\\/", share + 1);
    return end == std::string::npos ? path : path.substr(0, end + 1);
  }
  size_t first = path.find_first_of("\\/");
  return first == std::string::npos ? path : path.substr(0, first + 1);
}

DiskSpaceInfo::Volume DiskSpaceInfo::SystemVolume(const std::string& root) {
  Volume volume;
  ULARGE_INTEGER available{};
  // This is the space available to the calling user, so a disk quota counts.
  if (GetDiskFreeSpaceExA(root.c_str(), &available, nullptr, nullptr)) {
    volume.freeKnown = true;
    volume.free = static_cast<int64_t>(available.QuadPart);
  }
  char name[64] = {};
  if (GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, sizeof name)) {
    volume.fileSystem = name;
  }
  return volume;
}

DiskSpaceInfo DiskSpaceInfo::Query(const std::string& path, const VolumeQuery& query) {
  const std::string root = RootOf(path);
  const Volume volume = query ? query(root) : SystemVolume(root);
  DiskSpaceInfo info;
  info.free = volume.freeKnown ? volume.free : 0;
  if (volume.fileSystem.find("FAT") != std::string::npos) {
    info.limit = std::min(info.free, kFatFileLimit);
    info.unlimited = false;
  } else {
    // An unreadable name counts as no per-file limit: a failed query must not stop a take.
    info.limit = info.free;
    info.unlimited = true;
  }
  return info;
}

// With 900 bytes free, no file limit and 90 recorded at the first query, the budget is (900 - 180)
// / 3 = 240 and the stored limit 330. At 130 recorded, 200 remain, whatever the disk reports,
// unless the recorded size exceeds the disk limit.
int64_t RecordableBytes(const DiskSpaceInfo& disk, bool recording, int64_t recorded, int64_t* budgetLimit) {
  const int64_t L = disk.limit, F = disk.free;
  const bool whole = disk.unlimited || L == F;
  if (!recording) {
    *budgetLimit = 0;
    if (whole) return L / 3;
    return 3 * L > F ? F / 3 : L;
  }
  const int64_t R = recorded;
  if (R > L) return 0;
  // The limit is kept in bytes recorded, so that what the take writes afterwards counts once.
  if (*budgetLimit != 0) return std::max<int64_t>(0, *budgetLimit - R);
  int64_t budget;
  if (whole) {
    budget = 2 * R > L ? 0 : (L - 2 * R) / 3;
  } else if (3 * L > F) {
    budget = 2 * R > F ? 0 : (F - 2 * R) / 3;
  } else {
    budget = L - R;
  }
  *budgetLimit = budget > 0 ? budget + R : 0;
  return budget;
}
