/*
 * Checks a disc and hands the disc writer its track list, file system or erase order on the
 * caller's thread, then leaves the recording to one worker thread. A prepare call, under lock_,
 * stores the options, opens the list and queues a job; the worker starts it, polls its progress
 * once a second and closes the list at the end. The caller follows the job through GetStatus and
 * ends it early through Cancel, both of which only touch members that the worker reads or writes
 * under the same lock. The drive in drives_[0], the write speed and the flags are read when the
 * job starts, not when it is queued. The remaining calls query or command a drive directly,
 * without a job.
 */
#include "cd/burn/burn_module.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "cd/burn/burn_text.h"
#include "cd/burn/writer_binding.h"
#include "com/global_memory.h"
#include "kernel/byte_reader.h"
#include "kernel/modules.h"
#include "kernel/user_info.h"
#include "user/ui_forwarders.h"

namespace cdburn {

namespace {

// Replaces the pre-gap the caller gives for the first track; later tracks keep their own.
constexpr int32_t kFirstPreGap = 150;
constexpr int32_t kContentBlank = 0xB1;
constexpr int32_t kReserveTake = 4, kReserveGive = 8;
constexpr int32_t kTrayOpen = 65, kTrayClose = 66;
// The two requests passed to GetProgress: report only, or report and stop the job.
constexpr uint32_t kPoll = 0x1000000, kPollAndStop = 0x2000000;
constexpr auto kPollInterval = std::chrono::milliseconds(1000);

// Zero must stay zero: with the facility bits set, a success would read as an error.
int32_t Coded(int32_t status) { return status == 0 ? 0 : cd_burn::kFacility | status; }

// A medium outside the list adds no bits, so results can be OR-ed together without a check.
uint32_t MaskOf(int32_t medium) {
  switch (medium) {
    case disc_writer::kMediumCdR: return cd_burn::kMaskCdR;
    case disc_writer::kMediumCdRw: return cd_burn::kMaskCdRw;
    case disc_writer::kMediumDvdR: return cd_burn::kMaskDvdR;
    case disc_writer::kMediumDvdRw: return cd_burn::kMaskDvdRw;
    case disc_writer::kMediumDvdPlusR: return cd_burn::kMaskDvdPlusR;
    case disc_writer::kMediumDvdPlusRw: return cd_burn::kMaskDvdPlusRw;
    case disc_writer::kMediumDvdRam: return cd_burn::kMaskDvdRam;
    default: return 0;
  }
}

const char* OrEmpty(const char* text) { return text ? text : ""; }


// The wait cursor while a slow drive probe runs, the arrow again after it.
class WaitCursor {
 public:
  WaitCursor() { vs::user::SetCursor(vs::user::LoadCursor(nullptr, IDC_WAIT)); }
  ~WaitCursor() { vs::user::SetCursor(vs::user::LoadCursor(nullptr, IDC_ARROW)); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// The joinable test makes a second call harmless: assigning over a running std::thread would
// terminate the process.
void BurnWorker::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

// Returns only after Run has taken kQuit, so that job must be queued first, and the caller must
// not hold lock_, which Run needs to take it.
void BurnWorker::Stop() {
  if (thread_.joinable()) thread_.join();
}

void BurnWorker::Run() {
  for (;;) {
    BurnJob job;
    {
      std::unique_lock lock(owner_.lock_);
      // The predicate covers spurious wake-ups and a job queued before the worker came to wait.
      owner_.wake_.wait(lock, [this] { return !owner_.queue_.empty(); });
      job = owner_.queue_.front();
      owner_.queue_.pop_front();
    }
    // The lock is already released here: RunJob takes lock_ itself, and callers can queue or ask
    // for the status while a job runs.
    if (job == BurnJob::kQuit) return;
    owner_.RunJob(job);
  }
}

// The worker starts only once the writer has given a context; on failure the constructor leaves
// before started_ is set, and the destructor then has nothing to undo. The rest builds the name
// under which LockDrive takes a drive: user "ann" running C:\apps\rec.exe gives "ann(rec.exe)".
BurnModule::BurnModule(IDiscWriter1* writer) : writer_(writer) {
  std::lock_guard guard(lock_);
  if (!writer_ || writer_->OpenContext(&context_) != 0) return;
  worker_.Start();
  started_ = true;
  char user[cd_burn::kOwnerNameBytes] = "";
  DWORD userSize = sizeof user;
  if (!GetUserNameA(user, &userSize)) user[0] = 0;
  char path[cd_burn::kOwnerNameBytes] = "";
  GetModuleFileNameA(nullptr, path, sizeof path);
  const char* file = std::strrchr(path, '/');
  // Either kind of slash may separate the path, and the later one marks the start of the file
  // name.
  if (const char* back = std::strrchr(path, '\\'); back > file) file = back;
  file = file ? file + 1 : path;
  std::string name(file);
  std::string extension;
  // A dot in first place belongs to the name and does not start an extension.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
    extension = name.substr(dot);
    name.resize(dot);
  }
  char owner[cd_burn::kOwnerNameBytes];
  std::snprintf(owner, sizeof owner, "%s(%s%s)", user, name.c_str(), extension.c_str());
  ownerName_ = owner;
}

// kQuit is queued under the lock, but the join comes after the inner scope has released it;
// joining inside would deadlock with the worker waiting for lock_.
BurnModule::~BurnModule() {
  {
    std::lock_guard guard(lock_);
    if (!started_) return;
    writer_->CloseContext(context_);
    queue_.push_back(BurnJob::kQuit);
    wake_.notify_one();
  }
  worker_.Stop();
}

// The object must come from new, and nothing may touch it after this call.
void BurnModule::Destroy() { delete this; }

int32_t BurnModule::GetStatus(int32_t* done, int32_t* total) {
  std::lock_guard guard(lock_);
  if (done) *done = done_;
  if (total) *total = total_;
  // Once a recording has started, jobStatus_ holds the 0 of the successful start until the first
  // poll; busy_ keeps that 0 from being taken for a finished job.
  if (busy_) return cd_burn::kRunning;
  // Finished, running and stopped pass through as they are; other codes get the facility bits.
  if (jobStatus_ == 0 || jobStatus_ == cd_burn::kRunning || jobStatus_ == cd_burn::kStopped) return jobStatus_;
  return cd_burn::kFacility | jobStatus_;
}

// Probes each adapter and target pair and keeps the drives with at least one recordable medium.
// The count is given even when entries is null, so a caller can ask for the number alone. The
// block passes to the caller; with no drive found, *entries is null.
int32_t BurnModule::EnumerateDrives(void** entries, int32_t* count) {
  std::lock_guard guard(lock_);
  std::vector<BurnDriveEntry> found;
  if (writer_) {
    for (uint32_t adapter = 0; adapter < 256; ++adapter) {
      for (uint32_t target = 0; target < 64; ++target) {
        // Adapter 1 and target 2 give 0x01020000. The low byte starts at zero and is read as the
        // drive letter after GetDriveInfo has had the id by address.
        DriveId id = static_cast<DriveId>(adapter << 24 | target << 16);
        int32_t medium = 0;
        char description[disc_writer::kNameBytes] = "";
        if (writer_->GetDriveInfo(context_, &id, &medium, description, nullptr) != 0) continue;
        uint32_t mask = MaskOf(medium);
        int32_t codes[100] = {};
        if (writer_->GetMediumTypes(context_, &id, codes, nullptr, 0, 0) == 0) {
          // The list ends at -1, or after 99 codes if that mark is absent.
          for (int i = 0; i < 99 && codes[i] != -1; ++i) mask |= MaskOf(codes[i]);
        }
        if ((mask & cd_burn::kRecordableMask) == 0) continue;
        BurnDriveEntry entry{};
        std::snprintf(entry.name, sizeof entry.name, "%c:", static_cast<char>(id & 0xFF));
        std::snprintf(entry.description, sizeof entry.description, "%s", description);
        entry.writableMedia = mask;
        entry.driveId = static_cast<uint32_t>(id);
        found.push_back(entry);
      }
    }
  }
  if (count) *count = static_cast<int32_t>(found.size());
  if (!entries) return 0;
  *entries = nullptr;
  if (!found.empty()) {
    // Without GMEM_MOVEABLE the block is fixed and the handle is its address, which is why it can
    // be copied into directly. If the allocation fails, the count drops to 0 to match the null
    // pointer, and the call still returns 0.
    void* block = GlobalAlloc(GMEM_ZEROINIT, found.size() * sizeof(BurnDriveEntry));
    if (block) std::memcpy(block, found.data(), found.size() * sizeof(BurnDriveEntry));
    else if (count) *count = 0;
    *entries = block;
  }
  return 0;
}

// Also selects the drive: drives_[0] stays set for the list calls and for the job that follows.
// The status comes back raw, so callers pass it through Coded.
int32_t BurnModule::ReadDiscStatus(DriveId id, DiscStatus& s) {
  drives_[0] = id;
  if (!writer_) return 1;
  return writer_->GetDiscStatus(context_, drives_, &s.state, &s.content, &s.erasable, &s.tracks, &s.used, &s.free);
}

uint32_t BurnModule::RecordFlags() const {
  // Closing the session with a test write gives 0x10 + 0x80 + 0x10000 = 0x10090.
  return (closeSession_ ? 0x10u : 0x20u) | (testWrite_ ? 0x80u : 0u) | 0x10000u;
}

// Call with lock_ held. The status turns to running before the worker wakes, so a second prepare
// call is refused while this job waits in the queue. A stop request left from an earlier Cancel is
// dropped here.
void BurnModule::QueueJob(BurnJob job) {
  jobStatus_ = cd_burn::kRunning;
  done_ = total_ = 0;
  stopRequest_ = 0;
  queue_.push_back(job);
  wake_.notify_one();
}

// Steps common to both audio preparations: the disc checked, the options kept and the tracks added
// within the free sectors; the list is left open on success and ended on failure.
template <typename TrackAt>
int32_t BurnModule::BeginAudioList(DriveId id, int32_t count, bool given, bool closeSession, bool testWrite,
                                   bool ejectWhenDone, TrackAt trackAt) {
  // Checked before anything is changed, so a refused call leaves the options and the drive of the
  // queued job alone.
  if (jobStatus_ == cd_burn::kRunning) return cd_burn::kJobRunning;
  DiscStatus disc;
  if (const int32_t s = ReadDiscStatus(id, disc)) return Coded(s);
  // Audio needs a blank disc, whereas a data disc may be continued as long as it is not closed.
  if (disc.content != kContentBlank) return cd_burn::kNotBlank;
  closeSession_ = closeSession;
  testWrite_ = testWrite;
  ejectWhenDone_ = ejectWhenDone;
  if (const int32_t s = writer_->BeginTrackList(context_, drives_)) return Coded(s);
  // The list is already open at this point, so even bad arguments have to end it before returning.
  if (!given || count <= 0) {
    writer_->EndTrackList(context_);
    return cd_burn::kNoInterface;
  }
  int64_t sectors = 0;
  for (int32_t i = 0; i < count; ++i) {
    const auto [path, preGap] = trackAt(i);
    int32_t trackSectors = 0;
    // The writer returns the length of each track, which feeds the running total below.
    if (const int32_t s = writer_->AddTrack(context_, OrEmpty(path), i == 0 ? kFirstPreGap : preGap, &trackSectors)) {
      writer_->EndTrackList(context_);
      return Coded(s);
    }
    sectors += trackSectors;
    // An exact fit is accepted: with 1000 sectors free, tracks of 600 and 400 pass, while 600 and
    // 500 fail at the second track.
    if (sectors > disc.free) {
      writer_->EndTrackList(context_);
      return cd_burn::kNoSpace;
    }
  }
  return 0;
}

int32_t BurnModule::PrepareAudioCd(DriveId id, const char* albumTitle, const char* performer, const char* composer,
                                   const BurnTrackEntry* tracks, int32_t count, bool withCdText, bool closeSession,
                                   bool testWrite, bool ejectWhenDone) {
  std::lock_guard guard(lock_);
  // The lambda reads tracks only after BeginAudioList has seen that the array is given and the
  // count is positive.
  if (const int32_t s = BeginAudioList(id, count, tracks != nullptr, closeSession, testWrite, ejectWhenDone,
                                       [tracks](int32_t i) { return std::pair(tracks[i].path, tracks[i].preGap); }))
    return s;
  // The text goes in while the track list is still open and before the job is queued. A failure
  // here drops the whole list, so no disc is recorded without the text that was asked for.
  if (withCdText) {
    std::vector<std::string_view> titles;
    for (int32_t i = 0; i < count; ++i) titles.emplace_back(OrEmpty(tracks[i].title));
    const CdTextLists lists = BuildCdTextLists(OrEmpty(albumTitle), OrEmpty(performer), OrEmpty(composer), titles);
    if (const int32_t s = writer_->SetCdTextEx(context_, 0, lists.titles.c_str(), lists.performers.c_str(),
                                               lists.composers.c_str(), lists.jpTitles.c_str(),
                                               lists.jpPerformers.c_str(), lists.jpComposers.c_str())) {
      writer_->EndTrackList(context_);
      return Coded(s);
    }
  }
  QueueJob(BurnJob::kRecordAudio);
  return 0;
}

int32_t BurnModule::PrepareAudioCdNoText(DriveId id, const SimpleTrackEntry* tracks, int32_t count,
                                         bool closeSession, bool testWrite, bool ejectWhenDone, int32_t preGap) {
  std::lock_guard guard(lock_);
  // One pre-gap serves all tracks but the first, which gets kFirstPreGap.
  if (const int32_t s = BeginAudioList(id, count, tracks != nullptr, closeSession, testWrite, ejectWhenDone,
                                       [tracks, preGap](int32_t i) { return std::pair(tracks[i].path, preGap); }))
    return s;
  QueueJob(BurnJob::kRecordAudio);
  return 0;
}

int32_t BurnModule::PrepareDataDisc(DriveId id, const DataDiscEntry* entries, int32_t count, const char* labels,
                                    int32_t reserved, int32_t fileSystemOptions, bool closeSession, bool testWrite,
                                    bool ejectWhenDone) {
  std::lock_guard guard(lock_);
  if (jobStatus_ == cd_burn::kRunning) return cd_burn::kJobRunning;
  DiscStatus disc;
  if (const int32_t s = ReadDiscStatus(id, disc)) return Coded(s);
  if (disc.state == disc_writer::kDiscClosed) return cd_burn::kNotBlank;
  closeSession_ = closeSession;
  testWrite_ = testWrite;
  ejectWhenDone_ = ejectWhenDone;
  // The session to import is the one of the disc's last track; a blank disc has none.
  int32_t session = 0;
  if (disc.tracks > 0) {
    int32_t kind = 0, pregap = 0, start = 0, length = 0;
    // If the track cannot be read, session 0 is passed on, the same as for a blank disc.
    if (writer_->GetTrackInfo(context_, disc.tracks, &session, &kind, &pregap, &start, &length) != 0) session = 0;
  }
  if (const int32_t s = writer_->BeginFileSystem(context_, drives_, OrEmpty(labels), session,
                                                 static_cast<uint32_t>(fileSystemOptions), 0, reserved))
    return Coded(s);
  // A null array adds nothing and is no error, and an entry of another kind is passed over, since
  // s stays 0.
  for (int32_t i = 0; entries && i < count; ++i) {
    int32_t s = 0;
    if (entries[i].kind == kDataDiscFolder) s = writer_->AddDirectory(context_, OrEmpty(entries[i].discPath));
    else if (entries[i].kind == kDataDiscFile)
      s = writer_->AddFile(context_, OrEmpty(entries[i].discPath), OrEmpty(entries[i].source));
    if (s) {
      // The file system opened above must be ended on failure, as no job will be queued to do it.
      writer_->EndFileSystem(context_);
      return Coded(s);
    }
  }
  QueueJob(BurnJob::kRecordData);
  return 0;
}

int32_t BurnModule::PrepareErase(DriveId id, int32_t mode) {
  std::lock_guard guard(lock_);
  if (jobStatus_ == cd_burn::kRunning) return cd_burn::kJobRunning;
  DiscStatus disc;
  if (const int32_t s = ReadDiscStatus(id, disc)) return Coded(s);
  if (disc.erasable == 0) return cd_burn::kNotErasable;
  // Modes 1 and 4 are kept and any other becomes 2, so mode 3 erases as 2.
  eraseMode_ = mode == 1 ? 1 : mode == 4 ? 4 : 2;
  QueueJob(BurnJob::kErase);
  return 0;
}

// Only leaves a request: the worker passes it to the writer at its next poll, so the job is still
// running when this returns.
int32_t BurnModule::Cancel() {
  std::lock_guard guard(lock_);
  stopRequest_ = 1;
  return 0;
}

// Used when the next audio or data recording starts; it does not alter one in progress, and
// erasing ignores it.
void BurnModule::SetWriteSpeed(int32_t speed) { writeSpeed_ = speed; }

// The list of drives ends at -1. Only kTrayOpen goes to Eject; any other action is taken as a
// reservation code.
void BurnModule::ForEachDrive(int32_t action) {
  for (DriveId& drive : drives_) {
    if (drive == -1) break;
    if (action == kTrayOpen) writer_->Eject(context_, &drive, action);
    else writer_->Reserve(context_, &drive, action);
  }
}

int32_t BurnModule::StartRecording(BurnJob job) {
  int32_t sectors = 0;
  switch (job) {
    case BurnJob::kRecordAudio: return writer_->RecordTrackList(context_, RecordFlags(), writeSpeed_);
    case BurnJob::kRecordData: return writer_->RecordFileSystem(context_, RecordFlags(), writeSpeed_, &sectors);
    // Everything that is not audio or data erases the disc, so RunJob must filter the job first.
    default: return writer_->EraseDisc(context_, drives_, eraseMode_);
  }
}

// An erase opens no list and therefore has none to end.
void BurnModule::EndList(BurnJob job) {
  if (job == BurnJob::kRecordAudio) writer_->EndTrackList(context_);
  else if (job == BurnJob::kRecordData) writer_->EndFileSystem(context_);
}

void BurnModule::RunJob(BurnJob job) {
  // Keeps an unknown job from reaching the default case of StartRecording, which erases.
  if (job != BurnJob::kRecordAudio && job != BurnJob::kRecordData && job != BurnJob::kErase) return;
  std::this_thread::sleep_for(kPollInterval);
  {
    // Reserving the drives and starting the job happen under one lock, so GetStatus cannot see a
    // started job without busy_.
    std::lock_guard guard(lock_);
    ForEachDrive(kReserveTake);
    busy_ = true;
    jobStatus_ = StartRecording(job);
    // A job that failed to start is undone at once: the list is ended and the drives are given
    // back, with the error left in jobStatus_ for GetStatus.
    if (jobStatus_ != 0) {
      EndList(job);
      ForEachDrive(kReserveGive);
      busy_ = false;
      return;
    }
  }
  do {
    // The sleep comes before the lock is taken, which leaves the other methods a second to get in
    // between polls.
    std::this_thread::sleep_for(kPollInterval);
    std::lock_guard guard(lock_);
    uint32_t request = kPoll;
    // 1 is a fresh request and 2 one already sent, so a single Cancel reaches the writer once and
    // the later polls only ask for progress.
    if (stopRequest_ == 1) {
      request = kPollAndStop;
      stopRequest_ = 2;
    }
    jobStatus_ = writer_->GetProgress(context_, request, &done_, &total_);
    // From the first poll on, jobStatus_ itself tells whether the job is running.
    busy_ = false;
  } while ([this] {
    // The guard of the loop body is gone by the time the condition runs, so the lock can be taken
    // again without deadlock.
    std::lock_guard guard(lock_);
    return jobStatus_ == cd_burn::kRunning;
  }());
  std::lock_guard guard(lock_);
  stopRequest_ = 0;
  // The list stays open for the whole recording and is ended only now, before the drives are given
  // back. The tray opens last, and after an erase it opens whatever ejectWhenDone_ says.
  EndList(job);
  ForEachDrive(kReserveGive);
  if (ejectWhenDone_ || job == BurnJob::kErase) ForEachDrive(kTrayOpen);
}

int32_t BurnModule::GetDiscInfo(DriveId id, int32_t* state, int32_t* contentKind, int32_t* erasable,
                                int32_t* trackCount, int32_t* usedSectors, int32_t* freeSectors) {
  drives_[0] = id;
  if (!writer_) return cd_burn::kNoInterface;
  // The result is ignored; what the caller gets is the status of the disc query below.
  writer_->GetReadyStatus(context_, drives_);
  return Coded(writer_->GetDiscStatus(context_, drives_, state, contentKind, erasable, trackCount, usedSectors,
                                      freeSectors));
}

int32_t BurnModule::GetMediumInfo(DriveId id, int32_t* mediumCode, int32_t* kitFlag) {
  drives_[0] = id;
  if (!writer_) return cd_burn::kNoInterface;
  // Asks for no values: the call only checks that the disc can be read before its medium is
  // queried.
  if (const int32_t s = writer_->GetDiscStatus(context_, drives_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
    return Coded(s);
  return Coded(writer_->GetMediumInfo(context_, drives_, mediumCode, kitFlag, nullptr, nullptr, nullptr));
}

int32_t BurnModule::GetSpeedLists(DriveId id, int32_t* cdLists, int32_t* dvdLists, int32_t* features) {
  drives_[0] = id;
  if (!writer_) return cd_burn::kNoInterface;
  return Coded(writer_->GetSpeedLists(context_, drives_, cdLists, dvdLists, features));
}

// Finds the speed by trying: sets each write speed in rising order, reads back what the drive took
// and keeps the last one it accepted. Returns 0 without a writer or when no speed was accepted.
int32_t BurnModule::GetMaxCdWriteSpeed(DriveId id) {
  if (!writer_) return 0;
  const WaitCursor wait;
  // Held for the whole walk and given back at the single exit below, which is why a failed command
  // continues the loop instead of returning.
  writer_->ReserveVolume(context_, &id, kReserveTake);
  // The write speeds tried, in kB/s, each beside its multiplier.
  struct Step {
    int32_t high, low, multiplier;
  };
  static constexpr Step kSteps[] = {{0, 176, 1},  {1, 97, 2},   {2, 194, 4},  {4, 34, 6},   {5, 131, 8}, {6, 228, 10},
                                    {8, 69, 12},  {11, 6, 16},  {13, 200, 20}, {16, 138, 24}, {22, 13, 32}};
  constexpr size_t kCount = sizeof kSteps / sizeof kSteps[0];
  size_t end = kCount;
  int32_t best = 0;
  uint8_t data[255];
  for (size_t i = 0; i < end; ++i) {
    const Step& step = kSteps[i];
    // SET CD SPEED, with the read speed at its 0xFFFF maximum and the write speed in bytes 4 and
    // 5. Its result is not checked, because the speed read back decides.
    uint8_t speed[12] = {0xBB, 0, 0xFF, 0xFF, static_cast<uint8_t>(step.high), static_cast<uint8_t>(step.low)};
    int32_t key = 0, asc = 0, ascq = 0;
    writer_->SendCommand(context_, &id, 12, speed, 0, nullptr, 0, 4000, &key, &asc, &ascq);
    // MODE SENSE (10) for page 0x2A without block descriptors, so the page follows the 8-byte
    // header directly: its bytes 18 and 20, the maximum and current write speeds, lie at 26 and
    // 28.
    uint8_t sense[10] = {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 255};
    std::memset(data, 0, sizeof data);
    if (writer_->SendCommand(context_, &id, 10, sense, sizeof data, data, 1, 4000, &key, &asc, &ascq) != 0) continue;
    const int32_t maximumHigh = data[26], maximumLow = data[27];
    const int32_t current = vs::kernel::ByteReader(data).U16BeAt(28);
    // The drive's maximum ends the walk after its entry: higher speeds are not tried.
    for (size_t k = i + 1; k < end; ++k) {
      // A maximum of 5 and 131 (1411 kB/s) matches the fifth entry and sets end to 5, so 8x is the
      // last speed tried. A maximum that is not in the table leaves end as it was.
      if (kSteps[k].high == maximumHigh && kSteps[k].low == maximumLow) {
        end = k + 1;
        break;
      }
    }
    const int32_t requested = step.high * 256 + step.low;
    // Drives round their speeds, hence the margin of 20: for 8x, any reading from 1391 to 1431
    // counts.
    if (current >= requested - 20 && current <= requested + 20) best = step.multiplier;
  }
  writer_->ReserveVolume(context_, &id, kReserveGive);
  return best;
}

// Takes the highest write speed the drive lists, sets it and reads it back; the result is in
// tenths of the multiplier. A failure returns 10, which is also the lowest regular answer, so
// callers cannot tell the two apart.
int32_t BurnModule::GetMaxDvdWriteSpeed(DriveId id) {
  constexpr int32_t kFailed = 10;
  if (!writer_) return kFailed;
  int32_t key = 0, asc = 0, ascq = 0;
  // Direction 1 fetches data from the drive and 2 sends data to it.
  auto send = [&](uint8_t* cdb, int32_t length, void* data, int32_t direction) {
    return writer_->SendCommand(context_, &id, 12, cdb, length, data, direction, 4000, &key, &asc, &ascq) == 0;
  };
  // The first call asks for every descriptor that a 64 KiB reply holds, so that the header gives
  // the length of them all; only the header is taken.
  constexpr uint32_t kMostBytes = 0xFFFF - 4;
  // (65531 - 4) / 16 gives 4095 descriptors.
  constexpr uint32_t kMostDescriptors = (kMostBytes - 4) / 16;
  uint8_t header[8] = {};
  uint8_t first[12] = {0xAC, 0, 0, 0, 0, 0, 0, 0, kMostDescriptors >> 8, kMostDescriptors & 0xFF, 3};
  if (!send(first, sizeof header, header, 1)) return kFailed;
  // The descriptors that fit the reply of at most 64 KiB.
  uint32_t length = vs::kernel::ByteReader(header).U32BeAt(0);
  // The length counts the bytes after its own 4-byte field, so below 4 the subtraction further
  // down would wrap around. A length of 36 means 2 descriptors and a reply of 40 bytes.
  if (length < 4) length = 4;
  if (length > kMostBytes) length = kMostBytes;
  const uint32_t descriptors = (length - 4) / 16;
  std::vector<uint8_t> reply(length + 4, 0);
  uint8_t all[12] = {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
  vs::kernel::ByteWriter(all).U16BeAt(8, static_cast<uint16_t>(descriptors));
  if (!send(all, static_cast<int32_t>(reply.size()), reply.data(), 1)) return kFailed;
  uint32_t write = 0, read = 0, endLba = 0;
  const vs::kernel::ByteReader answer(reply);
  // The second test keeps each read inside the reply: with 40 bytes, the descriptor at 24 is the
  // last that fits.
  for (uint32_t i = 0; i < descriptors && 8 + 16 * (i + 1) <= reply.size(); ++i) {
    const size_t d = 8 + 16 * i;
    // The end address is that of the last descriptor, while the speeds are the highest of them
    // all.
    endLba = answer.U32BeAt(d + 4);
    read = std::max(read, answer.U32BeAt(d + 8));
    write = std::max(write, answer.U32BeAt(d + 12));
  }
  // The data for SET STREAMING: the start address stays 0, and each speed is an amount per 1000
  // ms.
  uint8_t performance[28] = {2};
  vs::kernel::ByteWriter put(performance);
  put.U32BeAt(8, endLba);
  put.U32BeAt(12, read);
  put.U32BeAt(16, 1000);
  put.U32BeAt(20, write);
  put.U32BeAt(24, 1000);
  uint8_t streaming[12] = {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28};
  if (!send(streaming, sizeof performance, performance, 2)) return kFailed;
  uint8_t check[24] = {};
  uint8_t current[12] = {0xAC, 0x14, 0, 0, 0, 0, 0, 0, 0, 16, 0};
  if (!send(current, sizeof check, check, 1)) return kFailed;
  // The drive must report exactly the speed that was set; a rounded value counts as failure.
  if (vs::kernel::ByteReader(check).U32BeAt(20) != write) return kFailed;
  // Low results snap to the usual steps: 3324 gives 23 and returns 25, while 5540 gives 39 and is
  // returned as it is.
  const uint32_t s = write * 10 / 1418;
  return s <= 14 ? 10 : s <= 21 ? 20 : s <= 24 ? 25 : static_cast<int32_t>(s);
}

// Returns the writer's raw status, without the facility bits that the disc queries add.
int32_t BurnModule::Eject(DriveId id, bool eject) {
  if (!writer_) return 1;
  return writer_->Eject(context_, &id, eject ? kTrayOpen : kTrayClose);
}

bool BurnModule::LockDrive(DriveId id, bool lock) {
  if (!writer_) return false;
  const char drive[3] = {static_cast<char>(id & 0xFF), ':', 0};
  char name[disc_writer::kNameBytes];
  // The name goes in through a local buffer, as the same parameter is the one GetDriveOwner gets
  // its answer in.
  std::snprintf(name, sizeof name, "%s", ownerName_.c_str());
  return writer_->LockDrive(0, drive, lock ? 4 : 8, name) == 0;
}

// Code 16 asks who holds the drive without taking or releasing it. Once the arguments pass, name
// is filled even when the result is false, cut to size with its terminator.
bool BurnModule::GetDriveOwner(DriveId id, char* name, uint32_t size) {
  if (!writer_ || !name || size == 0) return false;
  const char drive[3] = {static_cast<char>(id & 0xFF), ':', 0};
  char holder[disc_writer::kNameBytes] = "";
  const bool held = writer_->LockDrive(0, drive, 16, holder) == 0;
  std::snprintf(name, size, "%s", holder);
  return held;
}

}  // namespace cdburn
