// Video CD jobs and the ripping of an audio track into a WAV file on a thread of its own.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cd/discwriter/job_routines.h"
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/video_cd.h"
#include "cd/discwriter/writer_object.h"
#include "cd/pz_kit.h"
#include "kernel/handles.h"
#include "kernel/threads.h"
#include "kernel/waits.h"

namespace discwriter {

namespace {

using namespace disc_writer;

constexpr int32_t kReadBlocks = 16;
// Being a multiple of kReadBlocks, this lands on the running count at every 25th read (400 / 16).
// A step of 100 would update no more often, as counts that grow by 16 meet multiples of 100 just
// at 400, 800 and so on.
constexpr int32_t kProgressEvery = 400;
constexpr DWORD kStoppedExit = 0x2000000;
constexpr DWORD kFailedExit = 5;
constexpr size_t kAudioBlock = 2352;

bool ValidFile(HANDLE file) { return file && file != INVALID_HANDLE_VALUE; }

// Copies the job's track into its WAV file; the job record is shared with GetProgress under the kit
// mutex, and holds the first block in its sectors-done field until the copy begins.
DWORD TrackReaderThread(LPVOID parameter) {
  auto* job = static_cast<JobRecord*>(parameter);
  if (!job) return 4;
  uint32_t reader = 0, writer = 0;
  int32_t first = 0, count = 0;
  {
    // One locked step takes the handles and the range and turns the shared field from a start
    // position into a count. From here on the thread owns both handles and closes them on each way
    // out.
    KitMutexGuard guard;
    reader = job->input;
    writer = job->wavWriter;
    first = job->rippedSectors;
    count = job->rippingTotal;
    job->rippedSectors = 0;
  }
  std::vector<uint8_t> blocks(kReadBlocks * kAudioBlock);
  int32_t done = 0;
  bool failed = false;
  while (done < count) {
    {
      KitMutexGuard guard;
      // The flag is looked at once per group, so a stop waits for at most one read and one write
      // of 16 sectors. The shared count is not brought up to date on this way out.
      if (job->rippingStop) {
        PzWAVWriteClose(writer);
        PzGetSectorsClose(reader);
        return kStoppedExit;
      }
      if (done % kProgressEvery == 0) job->rippedSectors = done;
    }
    // The last group may be short: with a count of 1000, 62 full reads reach 992 and the final one
    // asks for 8.
    const int32_t n = std::min(kReadBlocks, count - done);
    if (PzGetSectors(reader, first + done, n, blocks.data()) != PZ_OK) {
      failed = true;
      break;
    }
    done += n;
    if (PzWAVWrite(writer, blocks.data(), static_cast<uint32_t>(n * kAudioBlock)) != PZ_OK) {
      failed = true;
      break;
    }
  }
  {
    KitMutexGuard guard;
    // The loop publishes multiples of 400 only, so the exact end is set here; with a count of 1000
    // its last update was 800.
    job->rippedSectors = failed ? done : count;
  }
  // What was written stays, with its sizes in the header.
  PzWAVWriteClose(writer);
  PzGetSectorsClose(reader);
  return failed ? kFailedExit : 0;
}

}  // namespace

// The thread handle tells a rip from a kit job. In a rip job.input is the sector reader, which the
// thread closes itself, so it must not reach PzInputClose.
void DiscWriterObject::EndRunningJob(ContextRecord& record) {
  JobRecord& job = record.job;
  if (job.rippingThread) {
    {
      KitMutexGuard guard;
      // The guard's scope ends before the wait: the thread needs the same mutex to see the flag,
      // and a wait with it held would never end. The record is cleared only after the wait, as the
      // thread works through a pointer to it.
      job.rippingStop = 1;
    }
    WaitForSingleObject(job.rippingThread, INFINITE);
    CloseHandle(job.rippingThread);
  } else if (job.input) {
    // Closing an input stops and ends its job first.
    PzInputClose(job.input);
  }
  if (job.fileSystem) PzFSEnd(job.fileSystem);
  for (VideoCdEntry& entry : record.videoCdList) {
    if (ValidFile(entry.file)) CloseHandle(entry.file);
    entry.file = nullptr;
  }
  job = JobRecord{};
}

int32_t DiscWriterObject::BeginVideoCd(int32_t context, DriveId* drive, const char* workPath, int32_t) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (!drive || !workPath) return kNullPointer;
  uint32_t handle = 0;
  int32_t refused = 0;
  ContextRecord* started = StartJob(context, drive, &handle, &refused);
  if (!started) return refused;
  ContextRecord& record = *started;
  // The job's kind is set last, so a refused medium leaves no Video CD job for AddVideoCdTrack to
  // add to.
  const int32_t medium = LoadedMedium(handle, version_);
  if (medium != kMediumCdR && medium != kMediumCdRw) return kWrongMedium;
  record.videoCdList.clear();
  std::snprintf(record.job.videoCdWorkPath, sizeof record.job.videoCdWorkPath, "%s", workPath);
  record.job.kind = kJobVideoCd;
  return kOk;
}

int32_t DiscWriterObject::AddVideoCdTrack(int32_t context, const char* mpegPath, int32_t* sectors) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (!mpegPath) return kNullPointer;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  // ResolveDrive has already refused an unknown context, so the lookup cannot give null here.
  ContextRecord& record = *FindContext(context);
  if (record.job.kind != kJobVideoCd || JobRuns(record)) return kFailed;
  if (const int32_t r = CheckSourcePath(mpegPath)) return r;
  VideoCdEntry& entry = record.videoCdList.emplace_back();
  std::snprintf(entry.sourcePath, sizeof entry.sourcePath, "%s", mpegPath);
  entry.sectorCount = CountVideoCdSectors(mpegPath);
  entry.fileNumber = static_cast<uint32_t>(record.videoCdList.size());
  record.job.videoCdSectors += entry.sectorCount;
  if (sectors) *sectors = entry.sectorCount;
  return kOk;
}

int32_t DiscWriterObject::RecordVideoCd(int32_t context, uint32_t flags, int32_t speed) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  ContextRecord& record = *FindContext(context);
  JobRecord& job = record.job;
  if (job.kind != kJobVideoCd || JobRuns(record)) return kFailed;
  // An input may be left from an earlier call, finished or broken off at a refused track; it is
  // closed before the new one takes its field.
  if (job.input) {
    PzInputClose(job.input);
    job.input = 0;
  }
  if (PzInputVCDOpen(&job.input) != PZ_OK) {
    job.input = 0;
    return kFailed;
  }
  job.totalSectors = 0;
  for (VideoCdEntry& entry : record.videoCdList) {
    int32_t n = 0;
    // The kit gets the entry's address for the callback, so entries must keep their place while
    // the input is open. AddVideoCdTrack refuses to grow the list while the job runs.
    if (PzInputVCDAddCallBack(job.input, nullptr, &n, &entry, VideoCdSectorSource, entry.sectorCount) != PZ_OK) {
      return kFailed;
    }
    job.totalSectors += n;
  }
  const int32_t mode = RecordMode(flags, LoadedMedium(handle, version_));
  // Speed 0 takes the fastest listed write speed, as the limit is the largest unsigned value. The
  // kit is given ten times the whole speed, so 24 goes out as 240.
  if (speed == 0) speed = PickSpeed(context, kCurrentDrive, 0xFFFFFFFFu, true);
  if (PzRecord(handle, job.input, speed * 10, mode) != PZ_OK || PzInputStart(job.input, 8) != PZ_OK) {
    PzInputClose(job.input);
    job.input = 0;
    return kFailed;
  }
  job.recordDrive = handle;
  job.videoCdFlags = flags;
  job.videoCdSpeed = speed;
  job.videoCdDrive = handle;
  job.contextId = context;
  return kOk;
}

int32_t DiscWriterObject::EndVideoCd(int32_t context) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  ContextRecord* record = FindContext(context);
  if (!record) return kUnknownContext;
  // The input goes before the entries, because its callback was handed their addresses.
  if (record->job.input) {
    PzInputEnd(record->job.input);
    PzInputClose(record->job.input);
  }
  record->job = JobRecord{};
  for (VideoCdEntry& entry : record->videoCdList) {
    if (ValidFile(entry.file)) CloseHandle(entry.file);
    entry.file = nullptr;
  }
  record->videoCdList.clear();
  return kOk;
}

int32_t DiscWriterObject::ReadTrackToWave(int32_t context, DriveId* drive, int32_t track, const char* wavPath,
                                          int32_t* ignoredOut) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (!drive || !ignoredOut || track <= 0 || !wavPath || !*wavPath) return kNullPointer;
  *ignoredOut = 0;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  ContextRecord& record = *FindContext(context);
  if (JobRuns(record)) return kFailed;
  if (record.job.rippingThread) CloseHandle(record.job.rippingThread);
  record.job = JobRecord{};
  if (IsDiscBlank(handle)) return kNotReady;
  JobRecord& job = record.job;
  int32_t start = 0, length = 0, flags = 0;
  // The caller counts tracks from 1 and the kit from 0. Data tracks and empty ones are refused
  // before a reader or a WAV file is opened.
  if (PzGetDiscTrackInfo(handle, track - 1, &start, &length, nullptr, nullptr, &flags, 0) != PZ_OK ||
      !(flags & PZ_TRACK_AUDIO) || length <= 0) {
    return kFailed;
  }
  // Parks the start for the thread: with start 15000 and length 1000 it reads sectors 15000 to
  // 15999.
  job.rippedSectors = start;
  job.rippingTotal = length;
  if (PzGetSectorsOpen(&job.input, handle, 0x2000, 0x80000000u, 0) != PZ_OK) {
    job = JobRecord{};
    return kFailed;
  }
  if (PzWAVWriteOpen(&job.wavWriter, wavPath, 0, 0) != PZ_OK) {
    PzGetSectorsClose(job.input);
    job = JobRecord{};
    return kFailed;
  }
  job.kind = kJobRipping;
  // The thread works on the context's own record, which must stay in place until the thread ends.
  // If no thread starts, nobody else owns the two handles, so they are closed below.
  job.rippingThread = CreateThread(nullptr, 0, TrackReaderThread, &job, 0, nullptr);
  if (!job.rippingThread) {
    PzWAVWriteClose(job.wavWriter);
    PzGetSectorsClose(job.input);
    job = JobRecord{};
    return kFailed;
  }
  return kOk;
}

}  // namespace discwriter
