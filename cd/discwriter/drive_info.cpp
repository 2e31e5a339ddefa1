// What a drive is and handles: its name, medium types, readiness and write speeds.
#include <cstdio>
#include <string>
#include <vector>

#include "cd/discwriter/medium.h"
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/writer_object.h"
#include "cd/pz_kit.h"

namespace discwriter {

namespace {

// The kit's write speeds of the loaded medium, fastest first; false when its disc information fails.
bool KitWriteSpeeds(uint32_t handle, std::vector<int32_t>* speeds) {
  // One spare zeroed entry each; the read speeds are fetched but not used.
  int32_t read[kPzMaxSpeeds + 1] = {}, write[kPzMaxSpeeds + 1] = {};
  if (PzGetDiscAdvancedInfo(handle, nullptr, nullptr, nullptr, read, write, nullptr, nullptr, nullptr, 0, nullptr,
                            nullptr, nullptr, nullptr) != PZ_OK) {
    return false;
  }
  speeds->clear();
  // Ends at the first zero or at kPzMaxSpeeds. The values stay in the kit's tenths of x.
  for (int i = 0; i < kPzMaxSpeeds && write[i]; ++i) speeds->push_back(write[i]);
  return true;
}

}  // namespace

// `medium` is both request and result: -2 going in asks for a new drive scan, and the best
// writable medium comes out. `name` and `ready` may be null.
int32_t DiscWriterObject::GetDriveInfo(int32_t context, DriveId* drive, int32_t* medium, char* name, int32_t* ready) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!drive || !medium) return disc_writer::kNullPointer;
  // The scan comes before ResolveDrive, so that the drive is looked up after it.
  if (*medium == -2 && !ScanDrives()) return disc_writer::kFailed;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  const DriveRecord& record = FindContext(context)->drive;
  if (name) {
    const std::string joined = std::string(record.vendor) + " " + record.product + " " + record.revision;
    // Vendor, product and revision are joined by spaces and cut to kNameBytes, terminator
    // included.
    std::snprintf(name, disc_writer::kNameBytes, "%s", joined.c_str());
  }
  // A drive that is not ready is reported through the output, not as an error, since the rest of
  // the answer does not need a disc.
  if (ready) *ready = PzGetReadyStatus(handle) == PZ_OK ? 1 : 0;
  *medium = BestWritableMedium(record.capabilities, version_);
  return disc_writer::kOk;
}

int32_t DiscWriterObject::GetMediumTypes(int32_t context, DriveId* drive, int32_t* codes, int32_t* addressWord,
                                         int32_t, int32_t) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!drive || !codes) return disc_writer::kNullPointer;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  const DriveRecord& record = FindContext(context)->drive;
  int n = 0;
  // The caller's array needs one entry more than there are codes, for the closing -1.
  for (int32_t code : MediumCodesOf(record.capabilities, version_)) codes[n++] = code;
  codes[n] = -1;
  if (addressWord) *addressWord = record.addressWord;
  return disc_writer::kOk;
}

// Gives the loaded medium's speeds in the kit's tenths of x, fastest first. GetSpeedLists, by
// contrast, gives whole x, slowest first.
int32_t DiscWriterObject::GetWriteSpeeds(int32_t context, DriveId* drive, int32_t* speeds) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!drive || !speeds) return disc_writer::kNullPointer;
  // Set before the drive is resolved, so that a refused call leaves an empty list.
  speeds[0] = -1;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  if (PzGetReadyStatus(handle) != PZ_OK) return disc_writer::kNotReady;
  std::vector<int32_t> list;
  if (!KitWriteSpeeds(handle, &list)) return 13;
  size_t n = 0;
  for (int32_t speed : list) speeds[n++] = speed;
  speeds[n] = -1;
  return disc_writer::kOk;
}

// Here readiness is the return code itself: kNotReady when the kit reports anything but PZ_OK.
int32_t DiscWriterObject::GetReadyStatus(int32_t context, DriveId* drive) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!drive) return disc_writer::kNullPointer;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  return PzGetReadyStatus(handle) == PZ_OK ? disc_writer::kOk : disc_writer::kNotReady;
}

// `wanted` and the result are ten times the kit's values. With kit speeds 480, 240 and 160, a wish
// of 2000 passes over 4800 and 2400 and gives 1600; a wish of 500 gives 1600 too, as the slowest.
int32_t DiscWriterObject::GetNearestWriteSpeed(int32_t context, DriveId* drive, int32_t wanted, int32_t* speed) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!drive || !speed) return disc_writer::kNullPointer;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  if (PzGetReadyStatus(handle) != PZ_OK) return disc_writer::kNotReady;
  std::vector<int32_t> list;
  if (!KitWriteSpeeds(handle, &list)) return 13;
  // An empty list has no last element to fall back on, so back() must not be reached.
  if (list.empty()) return disc_writer::kFailed;
  // The first not above the wish, fastest first; the slowest when all are.
  *speed = list.back() * 10;
  for (int32_t value : list) {
    // The list runs from fast to slow, so the first value that fits is also the highest one.
    if (value * 10 <= wanted) {
      *speed = value * 10;
      break;
    }
  }
  return disc_writer::kOk;
}

}  // namespace discwriter
