// Following and stopping a context's job, the drive's last error, raw commands and the vendor write
// strategies.
#include <algorithm>
#include <cstdio>

#include "cd/discwriter/job_routines.h"
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/writer_object.h"
#include "cd/pz_kit.h"
#include "kernel/handles.h"
#include "kernel/threads.h"

namespace discwriter {

using namespace disc_writer;

namespace {

// Follows and stops jobs that were started elsewhere, and talks to one drive about its last error,
// raw commands and write strategies. GetProgress asks the ripping thread, or the kit's input and
// then its recorder, and folds the answers into one result; a caller stops a job by passing
// kStopRequest to that same call. ResetDriveAfterError works from the context's lastError, which
// GetProgress clears at each poll of a kit job, so it has to come before the next poll. The slots
// take the library's lock first, and the strategy slots share StrategyDrive as their gate.
constexpr uint32_t kStopRequest = 0x2000000;
constexpr int32_t kBadFile = 18;

// Zero and all ones both count as no handle, so GetProgress sends PzStop to neither.
bool ValidHandle(uint32_t handle) { return handle != 0 && handle != 0xFFFFFFFFu; }

// For these four kinds the kit is asked about job.image instead of a drive, provided that handle
// is set.
bool IsImageKind(int32_t kind) {
  return kind == kJobDriveToImage || kind == kJobDiscToImage || kind == kJobFileSystemImageChecked ||
         kind == kJobFileSystemImage;
}


}  // namespace

int32_t DiscWriterObject::GetProgress(int32_t context, uint32_t request, int32_t* done, int32_t* total) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!done || !total) return disc_writer::kNullPointer;
  *done = 0;
  *total = 0;
  DriveId drive = kCurrentDrive;
  uint32_t driveHandle = 0;
  ContextRecord* record = FindContext(context);
  if (!record) return disc_writer::kUnknownContext;
  JobRecord& job = record->job;
  if (job.kind == kJobNone) return disc_writer::kOk;
  if (job.kind == kJobRipping) {
    // The thread's exit code is the job's state: STILL_ACTIVE is running, 0 done, kStopRequest
    // stopped, and other values become kBadFile. Starting from STILL_ACTIVE makes a job without a
    // thread handle count as running.
    DWORD exitCode = STILL_ACTIVE;
    {
      KitMutexGuard kit;
      *done = job.rippedSectors;
      *total = job.rippingTotal;
      if (job.rippingThread) GetExitCodeThread(job.rippingThread, &exitCode);
      if (exitCode == STILL_ACTIVE) {
        // Only a flag is set here, so this poll still answers kRunning; the stop shows once the
        // thread has exited with kStopRequest.
        if (request == kStopRequest) job.rippingStop = 1;
        return disc_writer::kRunning;
      }
    }
    const int32_t result =
        exitCode == 0 ? disc_writer::kOk : exitCode == kStopRequest ? disc_writer::kStopped : kBadFile;
    // The handle must be closed before the record is cleared, because clearing drops it. The
    // result is therefore given once: the next poll finds kJobNone and answers kOk with 0 of 0.
    if (job.rippingThread) CloseHandle(job.rippingThread);
    job = JobRecord{};
    return result;
  }
  if (const int32_t r = ResolveDrive(context, &drive, &driveHandle)) return r;
  // An error kept from an earlier poll must not be taken for one of this poll.
  record->lastError = LastError{};
  // The job's own recorder goes before the context's drive, and an image job's handle overrides
  // both.
  uint32_t handle = job.recordDrive ? job.recordDrive : driveHandle;
  if (IsImageKind(job.kind) && job.image) handle = job.image;
  // Setting job.stopped lets a later error state from the kit be read as kStopped instead of
  // kFailed. An erase is never interrupted.
  const auto stop = [&] {
    if (request == kStopRequest && job.kind != kJobErase && ValidHandle(handle)) {
      PzStop(handle);
      job.stopped = 1;
    }
  };

  // As long as the input runs, the job is running whatever the recorder says: the recorder is
  // asked only for its total, which is used to scale the input's position. Once inputEnd is set,
  // the input is not polled again.
  if (job.input && job.inputEnd == 0) {
    int32_t inputPosition = 0, ignored = 0;
    const int32_t input = PzInputComoVa(job.input, &inputPosition, &ignored, nullptr);
    if (input == PZ_RUNNING) {
      int32_t position = 0, kitTotal = 0;
      PzComoVa(handle, nullptr, &position, &kitTotal, nullptr, nullptr);
      *done = AlignToJob(inputPosition, kitTotal, job.totalSectors);
      *total = job.totalSectors;
      stop();
      return disc_writer::kRunning;
    }
    if (input == PZ_OK) {
      job.inputEnd = 1;
    } else {
      // An aborted input counts as ended and leaves the verdict to the recorder's state. A failed
      // one is kept as 2 and turns even PZ_OK from the recorder into kFailed below.
      job.inputEnd = input == PZ_ABORTED ? 1 : 2;
      ReadErrorText(*record, job.input, input);
    }
  }
  int32_t position = 0, kitTotal = 0;
  const int32_t state = PzComoVa(handle, nullptr, &position, &kitTotal, nullptr, nullptr);
  *done = AlignToJob(position, kitTotal, job.totalSectors);
  *total = job.totalSectors;
  if (state != PZ_OK && state != PZ_RUNNING) ReadErrorText(*record, handle, state);

  int32_t result = disc_writer::kFailed;
  if (state == PZ_OK || state == PZ_RUNNING || state == PZ_ABORTED) {
    if (job.inputEnd == 2) {
      result = disc_writer::kFailed;
    } else {
      result = state == PZ_OK ? disc_writer::kOk : state == PZ_RUNNING ? disc_writer::kRunning : disc_writer::kStopped;
    }
  } else {
    result = job.stopped ? disc_writer::kStopped : disc_writer::kFailed;
  }

  switch (job.kind) {
    case kJobFileSystem:
    case kJobFileSystemImageChecked:
    case kJobFileSystemImage:
      // These kinds end the input but do not close it, and the record keeps its handles after the
      // job is over.
      if (result != disc_writer::kRunning && job.input) PzInputEnd(job.input);
      break;
    case kJobRecordFileList:
    case kJobRecordImage:
    case kJobDriveToImage:
    case kJobDiscToImage:
    case kJobCopyDiscEx:
    case kJobRecordFileListEx:
    case kJobRecordImageEx:
    case kJobCopyDisc:
      if (result != disc_writer::kRunning) {
        // The input is ended, then closed, and only then is the record cleared, since the record
        // holds the handle both calls need.
        if (job.input) {
          PzInputEnd(job.input);
          PzInputClose(job.input);
        }
        job = JobRecord{};
      }
      break;
    case kJobErase:
      if (result != disc_writer::kRunning) job = JobRecord{};
      return result;
    default:
      break;
  }
  // The stop is sent after the state was read, so a job that has just finished keeps its own
  // result, and a job being stopped still answers kRunning this time.
  if (result == disc_writer::kRunning) stop();
  return result;
}

// Resets the drive and turns the kept sense data into one result code. The four outputs are
// optional, but drive is required and receives the full id of the drive used.
int32_t DiscWriterObject::ResetDriveAfterError(int32_t context, DriveId* drive, int32_t* command, int32_t* senseKey,
                                               int32_t* asc, int32_t* ascq) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!drive) return disc_writer::kNullPointer;
  ContextRecord* record = FindContext(context);
  if (!record) return disc_writer::kUnknownContext;
  const LastError error = record->lastError;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  // A sense key of -1 is the LastError default, so no sense data was kept. The drive is then not
  // reset, and the sense outputs are 0 instead of -1.
  if (error.senseKey == -1) {
    if (command) *command = error.command;
    if (senseKey) *senseKey = 0;
    if (asc) *asc = 0;
    if (ascq) *ascq = 0;
    return disc_writer::kOk;
  }
  PzResetDrive(handle, 0);
  if (command) *command = error.command;
  if (senseKey) *senseKey = error.senseKey;
  if (asc) *asc = error.asc;
  if (ascq) *ascq = error.ascq;
  constexpr int32_t kUnderRun = 11, kReadError = 30, kWriteError = 31;
  // Sense key 2 with 04/08 gives kUnderRun, while key 2 with 3A/00 gives kReadError. Key 5 with
  // 21/00 is also kUnderRun, but 21/01 falls to kDiscInfoFailed.
  switch (error.senseKey) {
    case 2: return error.asc == 0x04 && error.ascq == 0x08 ? kUnderRun : kReadError;
    case 3: return error.asc == 0x0C && error.ascq == 0x0A ? kUnderRun : kWriteError;
    case 5:
      return (error.asc == 0x21 || error.asc == 0x64) && error.ascq == 0 ? kUnderRun : kDiscInfoFailed;
    default: return kDiscInfoFailed;
  }
}

// Sends a caller's raw command block to the drive. The sense outputs are zeroed before the other
// checks, so they stay 0 unless the kit's error text yields all three values.
int32_t DiscWriterObject::SendCommand(int32_t context, DriveId* drive, int32_t cdbLength, const uint8_t* cdb,
                                      int32_t dataLength, void* data, int32_t direction, int32_t timeout,
                                      int32_t* senseKey, int32_t* asc, int32_t* ascq) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (senseKey) *senseKey = 0;
  if (asc) *asc = 0;
  if (ascq) *ascq = 0;
  if (!drive) return disc_writer::kNullPointer;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  // ResolveDrive has succeeded, so the context exists and FindContext cannot return null here.
  // PzCommand takes the drive as text such as "E:", not as a handle.
  const DriveRecord copy = FindContext(context)->drive;
  const char text[3] = {copy.letter, ':', 0};
  // Caller directions 0, 1 and 2 become the kit's 3, 1 and 2; other values become 0.
  const int32_t kitDirection = direction == 0 ? 3 : direction == 1 || direction == 2 ? direction : 0;
  const int32_t r = PzCommand(text, cdb, cdbLength, kitDirection, data, dataLength, timeout);
  if (r == PZ_OK) return disc_writer::kOk;
  char error[kPzTextBytes] = {};
  PzDescribeError(handle, r, 0, error);
  unsigned key = 0, code = 0, qualifier = 0;
  // The numbers are hexadecimal: "Err:5-21-0" gives key 5, code 33 and qualifier 0. A text that
  // does not yield all three leaves the outputs at 0.
  if (std::sscanf(error, "Err:%x-%x-%x", &key, &code, &qualifier) == 3) {
    if (senseKey) *senseKey = static_cast<int32_t>(key);
    if (asc) *asc = static_cast<int32_t>(code);
    if (ascq) *ascq = static_cast<int32_t>(qualifier);
  }
  return kCommandFailed;
}

namespace {

// Null pointers are skipped, so optional outputs can be passed straight in. The others hold 0 even
// when the slot returns before asking the kit.
template <typename... Out>
void ZeroOutputs(Out*... out) {
  ((out ? void(*out = 0) : void()), ...);
}

}  // namespace

// Resolves the drive and checks its feature bits for the strategy slots, which must already hold
// the lock. Any one bit of the mask is enough, and kEmptyList means the drive has none of them.
int32_t DiscWriterObject::StrategyDrive(int32_t context, DriveId* drive, int32_t feature, uint32_t* handle) {
  if (!drive) return kNullPointer;
  if (const int32_t r = ResolveDrive(context, drive, handle)) return r;
  // A drive without the feature is not asked at all.
  return FindContext(context)->drive.features & feature ? kOk : kEmptyList;
}

int32_t DiscWriterObject::SetPowerRec(int32_t context, DriveId* drive, int32_t value, int32_t* out1, int32_t* out2) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  ZeroOutputs(out1, out2);
  uint32_t handle = 0;
  if (const int32_t r = StrategyDrive(context, drive, 0x8000, &handle)) return r;
  return PzPoweRec(handle, value, out1, out2) == PZ_OK ? disc_writer::kOk : kDiscInfoFailed;
}

int32_t DiscWriterObject::SetVariRec(int32_t context, DriveId* drive, int32_t value1, int32_t value2, int32_t* out1,
                                     int32_t* out2, int32_t* out3) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  ZeroOutputs(out1, out2, out3);
  uint32_t handle = 0;
  // The mask has two bits, and a drive with either one passes.
  if (const int32_t r = StrategyDrive(context, drive, 0x30000, &handle)) return r;
  return PzVariRec(handle, value1, value2, out1, out2, out3) == PZ_OK ? disc_writer::kOk : kDiscInfoFailed;
}

int32_t DiscWriterObject::SetAutoStrategy(int32_t context, DriveId* drive, int32_t value1, int32_t value2,
                                          int32_t value3, int32_t* out1, int32_t* out2) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  ZeroOutputs(out1, out2);
  uint32_t handle = 0;
  if (const int32_t r = StrategyDrive(context, drive, 0x40000, &handle)) return r;
  return PzAutoStrategy(handle, value1, value2, value3, out1, out2) == PZ_OK ? disc_writer::kOk : kDiscInfoFailed;
}

// Unlike the numeric outputs, text is not cleared here, so an early return leaves the caller's
// buffer as it was.
int32_t DiscWriterObject::CheckAutoStrategy(int32_t context, DriveId* drive, int32_t value, int32_t* out1, char* text,
                                            int32_t* out2, int32_t* out3) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  ZeroOutputs(out1, out2, out3);
  uint32_t handle = 0;
  if (const int32_t r = StrategyDrive(context, drive, 0x40000, &handle)) return r;
  return PzAutoStrategyCheckRequest(handle, value, out1, text, out2, out3) == PZ_OK ? disc_writer::kOk : kDiscInfoFailed;
}

}  // namespace discwriter
