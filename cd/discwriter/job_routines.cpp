/*
 * Shared steps for starting, watching and reporting disc jobs. A slot enters through StartJob or
 * StartSourceJob, which resolve the drive, refuse while JobRuns finds the previous job active, and
 * then empty the context's job record. The free functions turn flags, media and progress into the
 * kit's or the interface's numbers. State lives in the ContextRecord, whose job fields decide
 * which handle or thread JobRuns asks.
 */
#include "cd/discwriter/job_routines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cd/discwriter/medium.h"
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/writer_object.h"
#include "cd/pz_kit.h"
#include "kernel/waits.h"

namespace discwriter {

// A failed query also returns false, so false does not prove that the disc holds data.
bool IsDiscBlank(uint32_t drive) {
  int32_t medium = -2, blank = 0, status = 0, free = 0;
  char text[kPzTextBytes];
  return PzGetDiscBasicInfo(drive, &medium, &blank, &status, &free, text) == PZ_OK && blank == 1;
}

// The file check runs first, so an overlong path that the kit refuses reports kBadFile, not
// kPathTooLong.
int32_t CheckSourcePath(const char* path) {
  if (PzFileCheck(path) != PZ_OK) return disc_writer::kBadFile;
  if (std::strlen(path) > disc_writer::kMaxPathLength) return disc_writer::kPathTooLong;
  return 0;
}

int32_t LoadedMedium(uint32_t drive, int version) {
  int32_t medium = -2, blank = 0, status = 0, free = 0;
  char text[kPzTextBytes];
  // Failure must return here: the starting -2, read as a mask, has every bit but 0x1 and would
  // give DVD-R DL from version 4.
  if (PzGetDiscBasicInfo(drive, &medium, &blank, &status, &free, text) != PZ_OK) return disc_writer::kMediumNone;
  return MediumCodeOf(medium, version);
}

// Flags 0x90 give 5 on CD-R (close plus test) but 4 on DVD+R, where the close bit is withheld.
int32_t RecordMode(uint32_t flags, int32_t medium) {
  const bool plus = medium == disc_writer::kMediumDvdPlusR || medium == disc_writer::kMediumDvdPlusRw ||
                    medium == disc_writer::kMediumDvdPlusRDl;
  int32_t mode = (flags & 0x10) && !(flags & 0x20) && !plus ? 1 : 0;
  if (flags & 0x80) mode += 4;
  return mode;
}

// With position 150, a kit total of 1100 and a job total of 1000, the 100 extra units come off and
// 50 is returned. An unknown kit total (zero or less) only caps the position.
int32_t AlignToJob(int32_t position, int32_t kitTotal, int32_t jobTotal) {
  if (kitTotal <= 0) return std::min(position, jobTotal);
  if (position <= 0) return 0;
  const int64_t done = int64_t{position} + jobTotal - kitTotal;
  if (done < 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(done, jobTotal));
}

// `a` matters only outside the DVD bits, and `b`, `c` and `d` only for bits 0x100 and 0x400.
int32_t FileSystemInputType(int32_t bit, uint32_t flags, bool a, bool b, bool c, bool d) {
  const bool dvd = bit >= 0x40 && bit <= 0x2000;
  int32_t type = 0;
  if (dvd) {
    type = (flags & 0x10000) && (flags & 0x800000) ? 0x1020 : 0x1010;
  } else if ((flags & 0x800000) && !(flags & 0x1000000)) {
    type = a ? 0x1002 : 0x2002;
  } else {
    type = a ? 0x1001 : 0x2001;
  }
  const bool minusFamily = bit == 0x80 || bit == 0x100 || bit == 0x800 || bit == 0x2000;
  if (!(flags & 0x10000) && !(minusFamily && (type & 0x20))) {
    type |= 0x100;
  } else {
    type |= 0x200;
  }
  // Bit 0x200 with flags 0x10000 goes 0x1010, 0x1210, 0x1610; adding flag 0x800000 starts from
  // 0x1020 and stops at 0x1220, because 0x10 is then absent.
  if ((bit == 0x200 || bit == 0x1000) && (type & 0x10) && (type & 0x200)) type |= 0x400;
  if ((bit == 0x100 || bit == 0x400) && b && !c && !d) type |= 0x40;
  return type;
}

int32_t DiscWriterObject::PickSpeed(int32_t context, DriveId drive, uint32_t limit, bool write) {
  constexpr int32_t kDefault = 40;
  uint32_t handle = 0;
  if (ResolveDrive(context, &drive, &handle) != 0) return kDefault;
  if (PzGetReadyStatus(handle) != PZ_OK) return kDefault;
  int32_t medium = -2, blank = 0, status = 0, free = 0;
  char text[kPzTextBytes];
  if (PzGetDiscBasicInfo(handle, &medium, &blank, &status, &free, text) != PZ_OK) return kDefault;
  int32_t read[kPzMaxSpeeds + 1] = {}, writes[kPzMaxSpeeds + 1] = {};
  if (PzGetDiscAdvancedInfo(handle, nullptr, nullptr, nullptr, read, writes, nullptr, nullptr, nullptr, 0, nullptr,
                            nullptr, nullptr, nullptr) != PZ_OK) {
    return kDefault;
  }
  const int32_t* list = write ? writes : read;
  int32_t last = 0;
  // The list ends at a zero and holds tenths, and the first entry within the limit wins. For 480,
  // 240, 160 a limit of 30 gives 24; a limit of 10 fits none and gives the last, 16.
  for (int i = 0; i < kPzMaxSpeeds && list[i]; ++i) {
    last = list[i] / 10;
    if (static_cast<uint32_t>(last) <= limit) return last;
  }
  return last ? last : kDefault;
}

ContextRecord* DiscWriterObject::StartJob(int32_t context, DriveId* drive, uint32_t* handle, int32_t* refused) {
  if ((*refused = ResolveDrive(context, drive, handle)) != 0) return nullptr;
  ContextRecord* record = FindContext(context);
  if (JobRuns(*record)) {
    *refused = disc_writer::kFailed;
    return nullptr;
  }
  // Cleared only after the running check, since JobRuns needs the old kind and handles.
  record->job = JobRecord{};
  return record;
}

ContextRecord* DiscWriterObject::StartSourceJob(int32_t context, DriveId* target, const char* path, uint32_t* handle,
                                               int32_t* refused) {
  if (!target || !path) {
    *refused = disc_writer::kNullPointer;
    return nullptr;
  }
  ContextRecord* record = StartJob(context, target, handle, refused);
  // The path is checked after StartJob, so a refused path still leaves the job record emptied.
  if (record && (*refused = CheckSourcePath(path)) != 0) return nullptr;
  return record;
}

bool DiscWriterObject::JobRuns(const ContextRecord& record) const {
  const JobRecord& job = record.job;
  if (job.kind == kJobNone) return false;
  // A zero timeout polls without blocking; WAIT_TIMEOUT means the thread has not ended.
  if (job.kind == kJobRipping) return job.rippingThread && WaitForSingleObject(job.rippingThread, 0) == WAIT_TIMEOUT;
  uint32_t handle = job.recordDrive ? job.recordDrive : record.drive.handle;
  if ((job.kind == kJobDriveToImage || job.kind == kJobDiscToImage || job.kind == kJobFileSystemImageChecked ||
       job.kind == kJobFileSystemImage) &&
      job.image) {
    handle = job.image;
  }
  int32_t position = 0, total = 0;
  return handle && PzComoVa(handle, nullptr, &position, &total, nullptr, nullptr) == PZ_RUNNING;
}

// "Err:5-24-0 Cmd:2a" fills all four fields as hexadecimal; "Err:1f" alone is stored as the
// command. Text matching neither form replaces the old error with a default one.
void DiscWriterObject::ReadErrorText(ContextRecord& record, uint32_t handle, int32_t code) {
  char text[kPzTextBytes] = {};
  PzDescribeError(handle, code, 0, text);
  unsigned key = 0, asc = 0, ascq = 0, command = 0;
  LastError error;
  if (std::sscanf(text, "Err:%x-%x-%x Cmd:%x", &key, &asc, &ascq, &command) == 4) {
    error = {static_cast<int32_t>(command), static_cast<int32_t>(key), static_cast<int32_t>(asc),
             static_cast<int32_t>(ascq)};
  } else if (std::sscanf(text, "Err:%x", &command) == 1) {
    error.command = static_cast<int32_t>(command);
  }
  record.lastError = error;
}

}  // namespace discwriter
