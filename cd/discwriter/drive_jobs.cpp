// The tray, reservations, erasing, disc copies and recordings of images and image files.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cd/discwriter/job_routines.h"
#include "cd/discwriter/medium.h"
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/writer_object.h"
#include "cd/pz_kit.h"
#include "cd/volumes.h"
#include "kernel/device_control.h"
#include "kernel/files.h"
#include "kernel/handles.h"

namespace discwriter {

using namespace disc_writer;

namespace {


// The loaded medium's lowest kit bit; 0 without a disc.
int32_t MediumBit(uint32_t drive) {
  // -2 goes in as the medium, the same value ReadBasic sends for a re-read.
  int32_t medium = -2, blank = 0, status = 0, free = 0;
  char text[kPzTextBytes];
  if (PzGetDiscBasicInfo(drive, &medium, &blank, &status, &free, text) != PZ_OK) return 0;
  // In two's complement this keeps the lowest set bit: 0x180 becomes 0x80.
  return medium & -medium;
}

// Compares for equality, so it needs a single bit such as MediumBit returns; a mask of several
// bits would not match.
bool IsDvdBit(int32_t bit) { return bit == 0x80 || bit == 0x100 || bit == 0x200 || bit == 0x400 || bit == 0x1000 || bit == 0x2000; }

}  // namespace

// Translates the caller's action bits into the kit's and moves the tray.
int32_t DiscWriterObject::Eject(int32_t context, DriveId* drive, int32_t action) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!drive) return disc_writer::kNullPointer;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  // Bits 1, 2 and 0x40 become 2, 4 and 1, so an action of 3 is passed as 6. Other bits are
  // dropped.
  const int32_t value = ((action & 1) ? 2 : 0) | ((action & 2) ? 4 : 0) | ((action & 0x40) ? 1 : 0);
  if (PzEject(handle, value) != PZ_OK) return disc_writer::kFailed;
  // The answer is not used and does not change the result of the call.
  if (action & 1) PzGetReadyStatus(handle);
  return disc_writer::kOk;
}

// Mode 4 sends the kit 4, and any other mode sends 8 and then dismounts the system's volume. The
// result depends on the kit's call alone: a volume that cannot be opened or dismounted is not an
// error.
int32_t DiscWriterObject::ReserveVolume(int32_t context, DriveId* drive, int32_t mode) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!drive) return disc_writer::kNullPointer;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  if (PzReserve(handle, mode == 4 ? 4 : 8) != PZ_OK) return disc_writer::kFailed;
  // The dismount comes after the kit's call has succeeded, and mode 4 skips it.
  if (mode != 4) {
    // The system's volume on the drive is told to let go, so that it reads the new disc afresh.
    const char device[] = {'\\', '\\', '.', '\\', static_cast<char>(*drive & 0xFF), ':', 0};
    // Sharing for both reading and writing is needed, as the open would otherwise fail while
    // another program has the volume open for either.
    HANDLE volume = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (volume != INVALID_HANDLE_VALUE && volume) {
      DWORD returned = 0;
      DeviceIoControl(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
      CloseHandle(volume);
    }
    GetLogicalDrives();
  }
  return disc_writer::kOk;
}

// The counterpart of ReserveVolume with the kit values 1 and 2, and without touching the system's
// volume.
int32_t DiscWriterObject::Reserve(int32_t context, DriveId* drive, int32_t mode) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!drive) return disc_writer::kNullPointer;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  return PzReserve(handle, mode == 4 ? 1 : 2) == PZ_OK ? disc_writer::kOk : disc_writer::kFailed;
}

// Checks the medium, starts the erase in the kit and records it in the context's job. It returns
// once the kit has accepted the erase.
int32_t DiscWriterObject::EraseDisc(int32_t context, DriveId* drive, int32_t mode) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!drive) return disc_writer::kNullPointer;
  uint32_t handle = 0;
  int32_t refused = 0;
  // StartJob returns null when it refuses, and `refused` then holds the code to hand back.
  ContextRecord* started = StartJob(context, drive, &handle, &refused);
  if (!started) return refused;
  ContextRecord& record = *started;
  int32_t medium = -2, blank = 0, status = 0, free = 0;
  char text[kPzTextBytes];
  if (PzGetDiscBasicInfo(handle, &medium, &blank, &status, &free, text) != PZ_OK) return disc_writer::kFailed;
  // A medium the drive supports but which is not rewritable is turned down before the kit is asked
  // to erase it.
  if ((record.drive.capabilities & medium) && !(medium & kPzRewritableMedia)) return disc_writer::kNoDrive;
  const int32_t speed = PickSpeed(context, kCurrentDrive, 0xFFFFFFFFu, true);
  // PickSpeed answers in whole x and the kit wants tenths, so 4 is passed as 40. Mode 2 becomes 1,
  // any other mode 2.
  if (PzEraseDisc(handle, speed * 10, mode == 2 ? 1 : 2) != PZ_OK) return disc_writer::kFailed;
  // The job gets its kind and drive only after the kit has accepted the erase.
  record.job.kind = kJobErase;
  record.job.recordDrive = handle;
  return disc_writer::kOk;
}

// The common last step of disc copies, image recordings and file recordings. The caller must hold
// the mutex and have job.input open already; this adds the recorder, starts the data flow and
// marks the job with its kind.
int32_t DiscWriterObject::StartRecording(int32_t context, DriveId* target, const Recording& how) {
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, target, &handle)) return r;
  ContextRecord& record = *FindContext(context);
  JobRecord& job = record.job;
  // A plain recording has the fixed mode 2; otherwise the flags and the loaded medium decide.
  // MediumBit gives 0 without a disc.
  const int32_t mode = how.plain ? 2 : RecordMode(how.flags, MediumCodeOf(MediumBit(handle), version_));
  int32_t speed = how.speed;
  // A speed of 0 leaves the choice to PickSpeed.
  if (speed == 0) speed = PickSpeed(context, kCurrentDrive, 0xFFFFFFFFu, true);
  // The recorder is attached before the input starts to run. If either step fails, the input is
  // closed and the job cleared, so no stale handle stays in the record.
  if (PzRecord(handle, job.input, speed * 10, mode) != PZ_OK || PzInputStart(job.input, 8) != PZ_OK) {
    PzInputClose(job.input);
    job = JobRecord{};
    return disc_writer::kFailed;
  }
  // Set only once both steps have succeeded.
  job.recordDrive = handle;
  job.kind = how.kind;
  return disc_writer::kOk;
}

// Copies from one drive to the other through a kit input. CopyDisc and CopyDiscEx take the mutex
// before they call this.
int32_t DiscWriterObject::CopyDiscJob(int32_t context, DriveId* target, DriveId* source, uint32_t flags, int32_t speed,
                                      bool plain) {
  if (!target || !source) return disc_writer::kNullPointer;
  uint32_t sourceHandle = 0, targetHandle = 0;
  if (const int32_t r = ResolveDrive(context, source, &sourceHandle)) return r;
  if (const int32_t r = ResolveDrive(context, target, &targetHandle)) return r;
  ContextRecord& record = *FindContext(context);
  // Must come before the record is cleared, or a running job would lose its handles.
  if (JobRuns(record)) return disc_writer::kFailed;
  record.job = JobRecord{};
  // Flag 0x20000 requires that the source's disc information and CD-TEXT can be read before the
  // copy begins. Only success counts: the bytes read are dropped when the block ends.
  if (!plain && (flags & 0x20000)) {
    int32_t medium = -2, blank = 0, status = 0, free = 0;
    char text[kPzTextBytes];
    std::vector<char> cdText(kPzCdTextBytes);
    if (PzGetDiscBasicInfo(sourceHandle, &medium, &blank, &status, &free, text) != PZ_OK ||
        PzGetDiscAdvancedInfo(sourceHandle, nullptr, nullptr, nullptr, nullptr, nullptr, cdText.data(), nullptr,
                              nullptr, kPzCdTextBytes, nullptr, nullptr, nullptr, nullptr) != PZ_OK) {
      return kDiscInfoFailed;
    }
  }
  // Opening the input also fills in the job's total sector count.
  if (PzInputDriveOpen(&record.job.input, nullptr, &record.job.totalSectors, sourceHandle, 0x80000000u, 0) != PZ_OK) {
    record.job = JobRecord{};
    return disc_writer::kFailed;
  }
  // The kind tells the plain copy from the flagged one in the job record.
  return StartRecording(context, target, {flags, speed, plain, plain ? kJobCopyDiscEx : kJobCopyDisc});
}

int32_t DiscWriterObject::CopyDisc(int32_t context, DriveId* target, DriveId* source, uint32_t flags, int32_t speed) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  return CopyDiscJob(context, target, source, flags, speed, false);
}

// Passes no flags and asks for the plain form, which skips the CD-TEXT check and has a fixed
// recording mode.
int32_t DiscWriterObject::CopyDiscEx(int32_t context, DriveId* target, DriveId* source, int32_t speed) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  return CopyDiscJob(context, target, source, 0, speed, true);
}

// Runs like a copy, except that the input feeds an image writer in place of a recorder, so
// StartRecording is not used.
int32_t DiscWriterObject::DiscToImage(int32_t context, DriveId* source, const char* path, uint32_t flags) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!source || !path) return disc_writer::kNullPointer;
  uint32_t handle = 0;
  int32_t refused = 0;
  ContextRecord* started = StartJob(context, source, &handle, &refused);
  if (!started) return refused;
  ContextRecord& record = *started;
  // The same check as in CopyDiscJob: the texts must be readable, but they are not kept.
  if (flags & 0x20000) {
    int32_t medium = -2, blank = 0, status = 0, free = 0;
    char text[kPzTextBytes];
    std::vector<char> cdText(kPzCdTextBytes);
    if (PzGetDiscBasicInfo(handle, &medium, &blank, &status, &free, text) != PZ_OK ||
        PzGetDiscAdvancedInfo(handle, nullptr, nullptr, nullptr, nullptr, nullptr, cdText.data(), nullptr, nullptr,
                              kPzCdTextBytes, nullptr, nullptr, nullptr, nullptr) != PZ_OK) {
      return kDiscInfoFailed;
    }
  }
  // Tested before the input is opened, so this return has nothing to close.
  if (std::strlen(path) > kMaxPathLength) return kBadFile;
  JobRecord& job = record.job;
  if (PzInputDriveOpen(&job.input, nullptr, &job.totalSectors, handle, 0x80000000u, 0) != PZ_OK) {
    job = JobRecord{};
    return disc_writer::kFailed;
  }
  // The image writer is attached first and the input started second. A failure of either closes
  // the input before the record is cleared, since clearing would lose its handle.
  if (PzDI(path, &job.image, job.input, 0) != PZ_OK || PzInputStart(job.input, 8) != PZ_OK) {
    PzInputClose(job.input);
    job = JobRecord{};
    return disc_writer::kFailed;
  }
  // The job keeps its own copy of the path, as the caller's string need not outlive this call.
  std::snprintf(job.imagePath, sizeof job.imagePath, "%s", path);
  job.kind = kJobDiscToImage;
  return disc_writer::kOk;
}

// Opens the image as the input and leaves the rest to StartRecording. The callers hold the mutex.
int32_t DiscWriterObject::RecordImageJob(int32_t context, DriveId* target, const char* path, uint32_t flags,
                                         int32_t speed, bool plain) {
  uint32_t handle = 0;
  int32_t refused = 0;
  ContextRecord* started = StartSourceJob(context, target, path, &handle, &refused);
  if (!started) return refused;
  ContextRecord& record = *started;
  if (PzInputDIOpen(&record.job.input, nullptr, &record.job.totalSectors, path, 0) != PZ_OK) {
    // The open failed, so there is no input to close and clearing the record is enough.
    record.job = JobRecord{};
    return disc_writer::kFailed;
  }
  return StartRecording(context, target, {flags, speed, plain, plain ? kJobRecordImageEx : kJobRecordImage});
}

int32_t DiscWriterObject::RecordImage(int32_t context, DriveId* target, const char* path, uint32_t flags,
                                      int32_t speed) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  return RecordImageJob(context, target, path, flags, speed, false);
}

// The plain form, without flags; a speed of 0 still lets StartRecording choose.
int32_t DiscWriterObject::RecordImageEx(int32_t context, DriveId* target, const char* path, int32_t speed) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  return RecordImageJob(context, target, path, 0, speed, true);
}

// Records a single file as one track. The block size, track type and data kind all depend on the
// flags, which are first brought into line with the file's size.
int32_t DiscWriterObject::RecordFileListJob(int32_t context, DriveId* target, const char* path, uint32_t flags,
                                            int32_t speed, bool plain) {
  uint32_t handle = 0;
  int32_t refused = 0;
  ContextRecord* started = StartSourceJob(context, target, path, &handle, &refused);
  if (!started) return refused;
  ContextRecord& record = *started;
  // The block size from the flags, then from the file's size, which is read whole.
  int32_t block = (flags & 0x200000) ? 2336 : (flags & 0x400000) ? 2352 : 2048;
  struct stat info {};
  const uint64_t size = ::stat(path, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  // The size overrides the flags, and the order decides when several sizes divide it. 4704000
  // leaves a remainder for 2048 and 2336 but is 2000 times 2352, so it gets 2352. A size of 0,
  // also used when stat fails, falls under 2048. If none divides it, the choice from the flags
  // stands.
  if (size % 2048 == 0) {
    block = 2048;
    flags = (flags | 0x100000) & ~0x600000u;
  } else if (size % 2336 == 0) {
    block = 2336;
    flags = (flags | 0x200000) & ~0x100000u;
  } else if (size % 2352 == 0) {
    block = 2352;
    flags = (flags | 0x400000) & ~0x300000u;
  }
  // Taken after the correction above, so a file of 2336-byte blocks counts as Mode 2 even if the
  // caller did not say so.
  const bool mode2 = flags & 0x200000, variant = flags & 0x10000;
  int32_t type = 0;
  if (!plain) {
    type = mode2 && variant ? 0x2202 : mode2 ? 0x2102 : variant ? 0x1202 : 0x1102;
    // For a DVD the low three bits are replaced: 0x1102 becomes 0x1110, and 0x1202 with the
    // variant becomes 0x1220.
    if (IsDvdBit(MediumBit(handle))) type = (type & ~0x7) | (variant ? 0x20 : 0x10);
  } else {
    type = mode2 && variant ? 0x2201 : mode2 ? 0x2001 : variant ? 0x1201 : 0x1001;
  }
  // Also from the corrected flags, so that the kind agrees with the size found, for instance
  // 0x4000 with 2048-byte blocks.
  const int32_t kind = (flags & 0x100000) ? 0x4000 : (flags & 0x400000) ? 0x2000 : 0x8000;
  JobRecord& job = record.job;
  if (PzInputListOpen(&job.input, 0, type, nullptr, nullptr) != PZ_OK) {
    job = JobRecord{};
    return disc_writer::kFailed;
  }
  // From here on the input exists, so a failure has to close it before the record is cleared. The
  // failed open above had nothing to close.
  if (PzInputListAdd(job.input, nullptr, &job.totalSectors, path, 1, block, 0, kind, nullptr, nullptr) != PZ_OK) {
    PzInputClose(job.input);
    job = JobRecord{};
    return disc_writer::kFailed;
  }
  // Hands on the corrected flags, not the caller's, and RecordMode then works from those.
  return StartRecording(context, target, {flags, speed, plain, plain ? kJobRecordFileListEx : kJobRecordFileList});
}

int32_t DiscWriterObject::RecordFileList(int32_t context, DriveId* target, const char* path, uint32_t flags,
                                         int32_t speed) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  return RecordFileListJob(context, target, path, flags, speed, false);
}

// Unlike CopyDiscEx and RecordImageEx, the plain form takes flags here, because they still select
// the block size and track type.
int32_t DiscWriterObject::RecordFileListEx(int32_t context, DriveId* target, const char* path, uint32_t flags,
                                           int32_t speed) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  return RecordFileListJob(context, target, path, flags, speed, true);
}

}  // namespace discwriter
