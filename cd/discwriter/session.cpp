// The kit's session, contexts, the drive scan and drive selection.
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "cd/discwriter/drive_locks.h"
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/writer_object.h"
#include "cd/pz_kit.h"
#include "kernel/registry.h"

namespace discwriter {

namespace {

// Starts and ends the kit, hands out contexts and turns a caller's drive id into a kit handle.
// Initialize fills state_.drives through ScanDrives; ResolveDrive then picks from that list and
// remembers the choice in the context. The kit is shared by the interface versions, so only the
// first user starts it and Terminate ends it only when no other version it checks still uses it.
// The slots hold the library's lock, while the helpers rely on their caller for it.
constexpr char kSettingsKey[] = "Software\\Velnor\\Common\\VsDiscWriter";

// The machine's "LogPath" setting, or "" when none.
std::string LogPath() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char path[kPathBytes] = {};
  // One byte less than the buffer is offered, so a value stored without its terminator still ends
  // in 0. A longer value makes the query fail and counts as no setting.
  DWORD type = 0, size = sizeof path - 1;
  const LSTATUS status = RegQueryValueExA(key, "LogPath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  path[kPathBytes - 1] = 0;
  return path;
}

// The kit's version text of the library's first initialisation; the kit is one per process.
char g_kitVersion[16] = {};

// Packs major, minor and build into 8, 8 and 16 bits: "5.2.300" becomes 0x0502012C. Parts missing
// from the text stay 0.
uint32_t PackVersion(const char* text) {
  int major = 0, minor = 0, build = 0;
  std::sscanf(text, "%d.%d.%d", &major, &minor, &build);
  return (static_cast<uint32_t>(major & 0xFF) << 24) | (static_cast<uint32_t>(minor & 0xFF) << 16) |
         static_cast<uint32_t>(build & 0xFFFF);
}

// Compares adapter, target and unit with the id's upper three bytes; the lowest byte, the letter,
// is ignored.
bool SameAddress(const DriveRecord& drive, DriveId id) {
  const auto byte = [](int32_t v) { return static_cast<uint8_t>(v); };
  return byte(drive.adapter) == byte(static_cast<uint32_t>(id) >> 24) &&
         byte(drive.target) == byte(static_cast<uint32_t>(id) >> 16) &&
         byte(drive.unit) == byte(static_cast<uint32_t>(id) >> 8);
}

// Adapter 1, target 2, unit 0 and letter E give 0x01020045.
DriveId FullId(const DriveRecord& drive) {
  return static_cast<DriveId>((static_cast<uint32_t>(drive.adapter & 0xFF) << 24) |
                              (static_cast<uint32_t>(drive.target & 0xFF) << 16) |
                              (static_cast<uint32_t>(drive.unit & 0xFF) << 8) | static_cast<uint8_t>(drive.letter));
}

}  // namespace

int32_t DiscWriterObject::SetCallLog(int32_t mode, const char* path) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  PzLogSwitch(mode, path && *path ? path : "F");
  return disc_writer::kOk;
}

// Returns kReady, not kOk, on success. If the scan fails, the kit is ended again only when this
// call started it, so another version's use goes on.
int32_t DiscWriterObject::Initialize(uint32_t* version) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!version) return disc_writer::kNullPointer;
  *version = 0;
  const bool startKit = !Library::Instance().KitInUse();
  if (startKit) {
    int32_t windows = 0;
    char name[64] = {};
    PzWindowsVersion(&windows, name);
    const int32_t option = windows == 1098 || windows == 1099 || windows == 1100 ? 13 : 11;
    int32_t reported = 0;
    if (PzInitialize(option, g_kitVersion, &reported, nullptr, nullptr) != PZ_OK) return disc_writer::kFailed;
  }
  if (!ScanDrives()) {
    if (startKit) PzTerminate();
    return disc_writer::kFailed;
  }
  *version = PackVersion(g_kitVersion);
  state_.kitStarted = true;
  DriveLocks::Create();
  const std::string log = LogPath();
  if (!log.empty()) PzLogSwitch(1, log.c_str());
  return disc_writer::kReady;
}

int32_t DiscWriterObject::Terminate() {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  // Only the last reference to the object gives up the kit; an earlier call just switches the log
  // off and returns kOk.
  if (refs_.load() <= 1 && state_.kitStarted) {
    bool otherVersions = false;
    for (int v = 1; v <= 4; ++v) {
      if (v != version_ && Library::Instance().State(v).kitStarted) otherVersions = true;
    }
    if (otherVersions) {
      // The kit stays up for the others, so this version has to give back its own handles.
      ReleaseDriveHandles();
    } else {
      // The kit refuses while a job runs; then the drives stay as they are, so that the job can
      // still be followed and stopped.
      if (PzTerminate() != PZ_OK) return disc_writer::kFailed;
      // Ending the kit took its handles with it.
      state_.drives.clear();
    }
    state_.kitStarted = false;
    if (!Library::Instance().KitInUse()) DriveLocks::Destroy();
  }
  const std::string log = LogPath();
  if (!log.empty()) PzLogSwitch(0, log.c_str());
  return disc_writer::kOk;
}

int32_t DiscWriterObject::OpenContext(int32_t* context) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!context) return disc_writer::kNullPointer;
  int32_t candidate = 1;
  // Finds the smallest free id from 1 up. The list need not be in id order, so each hit restarts
  // the search: with ids 2 and 1, candidate 1 is taken, then 2, and 3 is handed out.
  for (auto it = state_.contexts.begin(); it != state_.contexts.end();) {
    if (it->id != candidate) {
      ++it;
      continue;
    }
    if (candidate == std::numeric_limits<int32_t>::max()) return disc_writer::kFailed;
    ++candidate;
    it = state_.contexts.begin();
  }
  ContextRecord& record = state_.contexts.emplace_back();
  record.id = candidate;
  *context = candidate;
  return disc_writer::kOk;
}

int32_t DiscWriterObject::CloseContext(int32_t context) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  for (auto it = state_.contexts.begin(); it != state_.contexts.end(); ++it) {
    if (it->id == context) {
      // The job has to end before the erase, because its thread may still be using this record.
      EndRunningJob(*it);
      state_.contexts.erase(it);
      return disc_writer::kOk;
    }
  }
  return disc_writer::kUnknownContext;
}

// The pointer stays valid while other contexts are opened or closed, because list elements do not
// move; it ends with its own context.
ContextRecord* DiscWriterObject::FindContext(int32_t context) {
  for (ContextRecord& record : state_.contexts) {
    if (record.id == context) return &record;
  }
  return nullptr;
}

// On success, drive is rewritten as the full id and the context keeps a copy of the drive record.
// When no drive matches, both stay unchanged.
int32_t DiscWriterObject::ResolveDrive(int32_t context, DriveId* drive, uint32_t* handle) {
  ContextRecord* record = FindContext(context);
  if (!record) return disc_writer::kUnknownContext;
  if (*drive == kCurrentDrive) {
    // A context that has not chosen a drive yet takes the first one scanned and keeps it.
    if (!record->drive.handle) {
      if (state_.drives.empty()) return disc_writer::kNoDrive;
      record->drive = state_.drives.front();
    }
    *handle = record->drive.handle;
    *drive = FullId(record->drive);
    return disc_writer::kOk;
  }
  const char letter = static_cast<char>(*drive & 0xFF);
  // A capital letter in the low byte decides alone: 0x01020045 looks for E whatever its address
  // bytes say, while 0x01020000 is matched by address.
  const bool byLetter = letter >= 'A' && letter <= 'Z';
  for (const DriveRecord& candidate : state_.drives) {
    if (byLetter ? candidate.letter == letter : SameAddress(candidate, *drive)) {
      record->drive = candidate;
      *handle = candidate.handle;
      *drive = FullId(candidate);
      return disc_writer::kOk;
    }
  }
  return disc_writer::kNoDrive;
}

// Fails only when the scan itself fails; finding no drives is a success with an empty result. A
// drive that gives no handle or description is left out.
bool DiscWriterObject::ScanDrives() {
  ReleaseDriveHandles();
  int32_t count = 0;
  char names[kPzDriveNamesBytes] = {};
  const int32_t scan = PzScanDrives(&count, names);
  if (scan != PZ_OK && scan != PZ_OK_LAYOUT_CHANGED) return false;
  // The names lie one after another, each with its terminator, and an empty name ends them.
  for (const char* name = names; *name && name < names + sizeof names; name += std::strlen(name) + 1) {
    uint32_t handle = 0;
    if (PzGetDriveHandle(name, &handle) != PZ_OK) continue;
    DriveRecord record;
    record.letter = name[0];
    record.handle = handle;
    if (PzDriveDescr(handle, &record.adapter, &record.target, &record.unit, &record.addressWord, &record.capabilities,
                     &record.features, &record.bufferKb, record.vendor, record.product, record.revision,
                     record.description, record.text1, record.text2) != PZ_OK) {
      // This handle never reaches state_.drives, so it must be released here or it would be lost.
      PzReleaseDriveHandle(handle);
      continue;
    }
    state_.drives.push_back(record);
  }
  return true;
}

}  // namespace discwriter

namespace discwriter {

// The context id is ignored: the lock depends on the drive text and mode alone, and needs no open
// context.
int32_t DiscWriterObject::LockDrive(int32_t, const char* drive, int32_t mode, char* name) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  return DriveLocks::LockDrive(drive, mode, name);
}

}  // namespace discwriter
