// Audio track lists with their CD-TEXT, and the recording of one audio file.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cd/discwriter/cdtext.h"
#include "cd/discwriter/job_routines.h"
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/writer_object.h"
#include "cd/pz_kit.h"

namespace discwriter {

using namespace disc_writer;

namespace {

constexpr int32_t kWrongMedium = 9;
constexpr int32_t kFirstPregap = 150;

CdTextFields FieldsOf(const TrackEntry& entry) {
  CdTextFields fields;
  for (int i = 0; i < 6; ++i) fields.text[i] = entry.text[i];
  return fields;
}

// A null pointer for an entry without CD-TEXT.
const char* CdTextOf(const TrackEntry& entry, std::string* storage) {
  // The result points into the caller's storage, so it holds only until that string is changed,
  // destroyed or passed here again.
  return BuildCdTextString(FieldsOf(entry), storage) ? storage->c_str() : nullptr;
}

}  // namespace

// Opens a list on a blank disc; AddTrack, SetCdText and RecordTrackList then work on it until
// EndTrackList. When StartJob gives no record, the reason is in `refused`.
int32_t DiscWriterObject::BeginTrackList(int32_t context, DriveId* drive) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!drive) return disc_writer::kNullPointer;
  uint32_t handle = 0;
  int32_t refused = 0;
  ContextRecord* started = StartJob(context, drive, &handle, &refused);
  if (!started) return refused;
  ContextRecord& record = *started;
  if (!IsDiscBlank(handle)) return kWrongMedium;
  record.trackList.clear();
  // Entry 0 stands for the disc itself and carries its CD-TEXT; tracks start at index 1. A list
  // that is empty therefore means that none was begun.
  record.trackList.emplace_back();
  record.job.kind = kJobTrackList;
  return disc_writer::kOk;
}

// Looks the context up directly, without resolving a drive, so a list can be ended even when its
// recorder can no longer be selected.
int32_t DiscWriterObject::EndTrackList(int32_t context) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  ContextRecord* record = FindContext(context);
  if (!record) return disc_writer::kUnknownContext;
  // The job record holds the input handle, so the input is ended and closed before the record is
  // reset and the handle lost.
  if (record->job.input) {
    PzInputEnd(record->job.input);
    PzInputClose(record->job.input);
  }
  record->job = JobRecord{};
  record->trackList.clear();
  return disc_writer::kOk;
}

int32_t DiscWriterObject::AddTrack(int32_t context, const char* path, int32_t pregap, int32_t* sectors) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!path) return disc_writer::kNullPointer;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  // The unchecked dereference relies on ResolveDrive having refused an unknown context just
  // before, under the same lock.
  ContextRecord& record = *FindContext(context);
  // Without the disc entry of a begun list the track would take its place and never be recorded.
  if (record.trackList.empty() || JobRuns(record)) return disc_writer::kFailed;
  if (const int32_t r = CheckSourcePath(path)) return r;
  // The entry is appended only after every check, so a refused path leaves the list as it was.
  TrackEntry& entry = record.trackList.emplace_back();
  entry.path = path;
  entry.pregap = pregap;
  if (sectors) {
    // What the track takes on the disc: its data in whole sectors and its pre-gap, less the
    // first track's standard 150, which lie before the disc's first sector.
    int32_t data = 0;
    PzAudioInfo(path, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data, nullptr, nullptr);
    // Size 2 means the disc entry plus this track. For 1000 data sectors and a pre-gap of 150, the
    // first track reports 1000 and a later one 1150; with a pre-gap of 200 the first reports 1050.
    // Negative results count as 0.
    const bool first = record.trackList.size() == 2;
    *sectors = data + (first ? std::max(pregap - kFirstPregap, 0) : std::max(pregap, 0));
  }
  return disc_writer::kOk;
}

int32_t DiscWriterObject::SetCdText(int32_t context, int32_t reserved, const char* titles, const char* performers,
                                    const char* composers) {
  return SetCdTextEx(context, reserved, titles, performers, composers, nullptr, nullptr, nullptr);
}

// Each list holds one line per entry, the first for the disc and the rest for the tracks in order:
// Album, One, Two sets the disc and tracks 1 and 2. Tracks must be added beforehand, as surplus
// lines are dropped. A null list leaves its field untouched.
int32_t DiscWriterObject::SetCdTextEx(int32_t context, int32_t, const char* titles, const char* performers,
                                      const char* composers, const char* jpTitles, const char* jpPerformers,
                                      const char* jpComposers) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  ContextRecord& record = *FindContext(context);
  if (record.trackList.empty()) return kEmptyList;
  // Entry fields: 0-2 the English block, 3-5 the Japanese one.
  const char* lists[6] = {titles, performers, composers, jpTitles, jpPerformers, jpComposers};
  for (int field = 0; field < 6; ++field) {
    if (!lists[field]) continue;
    std::string_view rest = lists[field];
    std::string line;
    for (TrackEntry& entry : record.trackList) {
      // A list shorter than the entries ends here, and the remaining entries keep the text they
      // had.
      if (!NextLine(rest, &line)) break;
      entry.text[field] = line;
    }
  }
  return disc_writer::kOk;
}

// Builds a kit input from the list, starts recording it and returns without waiting. The job
// record keeps the input and the drive for the calls that follow or end the recording.
int32_t DiscWriterObject::RecordTrackList(int32_t context, uint32_t flags, int32_t speed) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  ContextRecord& record = *FindContext(context);
  if (record.trackList.empty()) return kEmptyList;
  if (JobRuns(record)) return disc_writer::kFailed;
  JobRecord& job = record.job;
  std::string text;
  if (PzInputListOpen(&job.input, 0, 0x1202, nullptr, CdTextOf(record.trackList.front(), &text)) != PZ_OK) {
    job.input = 0;
    return disc_writer::kFailed;
  }
  // Besides closing the input, this zeroes the handle, because EndTrackList would otherwise close
  // it a second time.
  const auto fail = [&job] {
    PzInputClose(job.input);
    job.input = 0;
    return disc_writer::kFailed;
  };
  // Skips entry 0, whose text already went into PzInputListOpen.
  for (size_t i = 1; i < record.trackList.size(); ++i) {
    const TrackEntry& entry = record.trackList[i];
    if (PzInputListAdd(job.input, nullptr, &job.totalSectors, entry.path.c_str(), 2, 2352, entry.pregap, 0x2000,
                       nullptr, CdTextOf(entry, &text)) != PZ_OK) {
      return fail();
    }
  }
  const int32_t mode = RecordMode(flags, LoadedMedium(handle, version_));
  // Speed 0 asks for one to be picked; any other value is used as given.
  if (speed == 0) speed = PickSpeed(context, kCurrentDrive, 0xFFFFFFFFu, true);
  // The kit is given ten times the speed, so 16 is passed as 160. The recording is attached to the
  // input before the input starts, and a failure of either takes the same way out.
  if (PzRecord(handle, job.input, speed * 10, mode) != PZ_OK || PzInputStart(job.input, 8) != PZ_OK) return fail();
  job.recordDrive = handle;
  job.kind = kJobTrackList;
  return disc_writer::kOk;
}

// Records one file and returns only when the recording is over. The lock sits in an optional so
// that it can be dropped during each wait and taken again before the state is read.
int32_t DiscWriterObject::RecordAudioFile(int32_t context, DriveId* drive, const char* path, uint32_t flags,
                                          int32_t speed) {
  std::optional<ApiMutexGuard> guard(std::in_place);
  if (!guard->Owned()) return disc_writer::kFailed;
  if (!drive || !path) return disc_writer::kNullPointer;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  ContextRecord* record = FindContext(context);
  if (JobRuns(*record)) return disc_writer::kFailed;
  // Forgets the finished job first, so a refusal further down leaves the context with no job.
  record->job = JobRecord{};
  if (const int32_t r = CheckSourcePath(path)) return r;
  uint32_t input = 0;
  if (PzInputListOpen(&input, 0, 0x1001, nullptr, nullptr) != PZ_OK) return disc_writer::kFailed;
  int32_t size = 0;
  const int32_t mode = RecordMode(flags, LoadedMedium(handle, version_));
  if (speed == 0) speed = PickSpeed(context, kCurrentDrive, 0xFFFFFFFFu, true);
  if (PzInputListAdd(input, nullptr, &size, path, 2, 2352, 0, 0x2000, nullptr, nullptr) != PZ_OK ||
      PzRecord(handle, input, speed * 10, mode) != PZ_OK || PzInputStart(input, 8) != PZ_OK) {
    PzInputClose(input);
    return disc_writer::kFailed;
  }
  // The recording shows in the job record, so that GetProgress on another thread follows and stops
  // it while this slot waits without the library's lock.
  record->job.kind = kJobTrackList;
  record->job.input = input;
  record->job.recordDrive = handle;
  record->job.totalSectors = size;
  // A list begun earlier is dropped, so AddTrack and RecordTrackList refuse this context until
  // BeginTrackList is called again.
  record->trackList.clear();
  int32_t state = PZ_RUNNING;
  while (state == PZ_RUNNING) {
    // Other threads can enter the library only in this gap; holding the lock across the wait would
    // block them until the recording ended.
    guard.reset();
    PzWaitDispatching(1000);
    guard.emplace();
    int32_t position = 0, total = 0;
    state = PzComoVa(handle, nullptr, &position, &total, nullptr, nullptr);
  }
  PzInputEnd(input);
  PzInputClose(input);
  // The context may have been closed or given another job during the waits, so `record` is not
  // reused: it is looked up afresh and reset only if it still holds this input.
  if (ContextRecord* still = FindContext(context); still && still->job.input == input) still->job = JobRecord{};
  return state == PZ_OK ? disc_writer::kOk : disc_writer::kFailed;
}

}  // namespace discwriter
