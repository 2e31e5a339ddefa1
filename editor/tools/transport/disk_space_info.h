// How much a take may still write on the volume of the temporary folder: the free space, the
// largest file the file system allows, and the budget a running take keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kernel/types.h"

struct DiskSpaceInfo {
  int64_t free = 0;
  int64_t limit = 0;
  bool unlimited = true;

  // What the volume answers: the free bytes and the file-system name (empty when unreadable).
  struct Volume {
    bool freeKnown = false;
    int64_t free = 0;
    std::string fileSystem;
  };
  using VolumeQuery = std::function<Volume(const std::string& root)>;

  // The volume of `path` through the system, or through `query` when given.
  static DiskSpaceInfo Query(const std::string& path, const VolumeQuery& query = {});
  // The root of a path: "\\server\share\" for a share, else up to the first separator.
  static std::string RootOf(const std::string& path);
  static Volume SystemVolume(const std::string& root);
};

// The largest file a FAT volume holds.
inline constexpr int64_t kFatFileLimit = 0x100000000LL;

// The recordable bytes. `budgetLimit` is the running take's limit in bytes recorded (0 unset):
// fixed at the first query of a take and cleared by the first query after it.
int64_t RecordableBytes(const DiskSpaceInfo& disk, bool recording, int64_t recorded, int64_t* budgetLimit);
