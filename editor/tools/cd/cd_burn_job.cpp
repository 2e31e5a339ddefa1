/*
 * Runs a burn as a small state machine on the window's messages. BurnDocument renders all tracks
 * before it returns and goes straight to StartBurn, while BurnFiles starts a chain in which each
 * conversion's done notice starts the next file and the last one calls StartBurn. From then on
 * PollWrite follows the module's status on the timer, through the test write if asked for and the
 * real one. Both ways fill trackInfo_, which StartWrite reads, and once conversion or writing has
 * begun, failures, cancels and success end in FinishJob, which gives back the drive, the timer and
 * the folder.
 */
#include "editor/tools/cd/cd_burn_job.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "editor/document/worker_support.h"
#include "editor/tools/cd/cd_jobs_ids.h"
#include "editor/tools/cd/cd_media.h"
#include "editor/tools/cd/cd_track_render.h"
#include "kernel/errors.h"
#include "user/messages.h"
#include "user/ui_forwarders.h"
#include "user/windows.h"

namespace {

constexpr int64_t kShortestTrack = 4 * kHundredNsPerSecond;
constexpr size_t kMostTracks = 99;
// The chain manager's notifications.
constexpr WPARAM kConvertLength = 0x03EA00C9;
constexpr WPARAM kConvertProgress = 0x03EA00CA;
constexpr WPARAM kConvertDone = 0x03EA00CB;
// Codes of the processing window's update.
constexpr WPARAM kUpdate = 2;
constexpr WPARAM kUpdateNoCancel = 3;

// The pattern comes from the text table and may use at most two %s; a pattern with one ignores
// `b`. Results longer than 1023 characters are cut.
std::string Format(UINT id, const std::string& a, const std::string& b = {}) {
  const std::string pattern = WorkerText(id);
  char text[1024];
  std::snprintf(text, sizeof text, pattern.c_str(), a.c_str(), b.c_str());
  return text;
}

// An errno of 0 is replaced by EIO, so that a failed call isn't turned into a success code.
HRESULT ErrnoResult(int error) { return HRESULT_FROM_WIN32(vs::kernel::ErrorFromErrno(error ? error : EIO)); }

}  // namespace

UINT CdConvertNotifyMessage() {
  static const UINT message = RegisterWindowMessageA("AudioCD Convert VsSS Notify");
  return message;
}

CdBurnJob::CdBurnJob(CdJobSite& site) : site_(site) {}

// The converter is stopped here, before the members, folder_ among them, are destroyed. A running
// write is cancelled before its drive is unlocked. The site and the module must still be alive at
// this point.
CdBurnJob::~CdBurnJob() {
  if (timer_) KillTimer(site_.JobWindow(), kCdJobTimer);
  if (converter_) converter_->Stop();
  if (phase_ == kWriting && writeState_ != kWriteEnded && target_.module) target_.module->Cancel();
  if (driveReserved_ && target_.module) target_.module->LockDrive(target_.drive, false);
}

void CdBurnJob::Message(UINT id, UINT type) { site_.JobMessage(WorkerText(id), type); }

// The list is checked before the disc, so a track that is too short or a list that is too long is
// reported without querying the drive.
bool CdBurnJob::CheckTracks(const std::vector<CdBurnTrack>& tracks, int64_t total) {
  for (const CdBurnTrack& track : tracks) {
    if (track.length < kShortestTrack) {
      Message(IDS_CD_TOO_SHORT, MB_ICONWARNING);
      return false;
    }
  }
  if (tracks.size() > kMostTracks) {
    Message(IDS_CD_TOO_MANY_TRACKS, MB_ICONWARNING);
    return false;
  }
  CdDiscState disc;
  const int32_t queried = QueryDisc(target_.module, target_.drive, &disc);
  if (queried != 0) {
    if (queried == kCdNoDisc) {
      Message(IDS_CD_DRIVE_EMPTY, MB_ICONERROR);
    } else {
      site_.JobMessage(ModuleText(target_.module, queried), MB_ICONERROR);
    }
    return false;
  }
  if (disc.medium < kMediumCdRom || disc.medium > kMediumCdRw) {
    site_.JobMessage(Format(IDS_CD_MEDIA_WRONG, MediaTypeName(disc.medium),
                            AcceptedMediaNames(target_.writableMedia & (cd_burn::kMaskCdR | cd_burn::kMaskCdRw))),
                     MB_ICONERROR);
    return false;
  }
  if (disc.contentKind != kDiscBlank) {
    Message(IDS_CD_MEDIA_WRITTEN, MB_ICONERROR);
    return false;
  }
  // 588 samples a frame, in 100 ns.
  const int64_t capacity = int64_t{disc.freeFrames} * 5880000000LL / kCdRate;
  // Multiplying before dividing keeps the fraction of a frame's 133333.3 units: 333000 free frames
  // give 44400000000, which is 4440 seconds. A total equal to the capacity still fits.
  if (total > capacity) {
    site_.JobMessage(Format(IDS_CD_CAPACITY, "CD", "CD"), MB_ICONERROR);
    return false;
  }
  return true;
}

// On success the window is left busy and the folder created, so each later failure in the callers
// has to undo both. A refused check changes neither.
bool CdBurnJob::Prepare(const CdBurnTarget& target, const std::vector<CdBurnTrack>& tracks, int64_t total) {
  if (Running() || tracks.empty() || !target.module) return false;
  target_ = target;
  tracks_ = tracks;
  totalLength_ = total;
  trackInfo_.clear();
  lastEnd_ = 0;
  if (!CheckTracks(tracks, total)) return false;
  site_.SetJobBusy(true);
  const HRESULT made = folder_.Create();
  if (made < 0) {
    site_.ReportError(made, MB_ICONWARNING);
    site_.SetJobBusy(false);
    return false;
  }
  return true;
}

bool CdBurnJob::BurnDocument(const CdBurnTarget& target, const std::vector<CdBurnTrack>& tracks,
                             CQnMultiTrackDoc* document) {
  int64_t samples = 0;
  // Summed in samples and converted once, so rounding doesn't add up per track. A 2 s pre-gap and
  // 441000 samples make 529200 samples, or 120000000 units of 100 ns (12 s).
  for (const CdBurnTrack& track : tracks) samples += int64_t{track.preGap} * kCdRate + (track.end - track.start);
  if (!Prepare(target, tracks, samples * kHundredNsPerSecond / kCdRate)) return false;
  CdTrackRenderer renderer(site_, document);
  if (renderer.Render(tracks, folder_.Path() + "VnW") < 0) {
    // The result doesn't matter, as the job fails anyway; the call comes before Remove so that the
    // folder can take in files the renderer left. FinishJob is not used here, so no closing
    // message appears and lastEnd_ stays 0.
    folder_.AdoptRenderedTracks(static_cast<int>(tracks.size()));
    folder_.Remove();
    site_.SetJobBusy(false);
    return false;
  }
  // The filter reports nothing of what it wrote: exactly one file per track, or nothing is burnt.
  if (!folder_.AdoptRenderedTracks(static_cast<int>(tracks.size()))) {
    // The phase is still kIdle, so FinishJob shows the write's aborted message, and no processing
    // window needs closing.
    FinishJob(kAborted);
    return false;
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    CdBurnTrackInfo info;
    info.path = folder_.TrackPath(static_cast<int>(i + 1));
    // Pre-gaps are whole seconds in the list and frames for the module: 2 s become 150.
    info.preGapFrames = tracks[i].preGap * kCdFramesPerSecond;
    trackInfo_.push_back(std::move(info));
  }
  // StartBurn only sets this flag, so it must be cleared before each attempt. It tells a refused
  // drive, whose message has been shown, from other failures.
  refused_ = false;
  const HRESULT started = StartBurn();
  if (started < 0) {
    if (!refused_) ReportStartFailure(started);
    FinishJob(refused_ ? kRefused : kError);
    return false;
  }
  StartTimer();
  return true;
}

bool CdBurnJob::BurnFiles(const CdBurnTarget& target, const std::vector<CdBurnTrack>& tracks) {
  int64_t total = 0;
  for (const CdBurnTrack& track : tracks) total += int64_t{track.preGap} * kHundredNsPerSecond + track.length;
  if (!Prepare(target, tracks, total)) return false;
  // Every file is looked up before the first conversion, so a missing last file is found at once
  // and not after the others were converted.
  for (const CdBurnTrack& track : tracks) {
    struct stat info {};
    if (::stat((track.folder + track.fileName).c_str(), &info) != 0) {
      site_.ReportError(ErrnoResult(errno), MB_ICONWARNING);
      folder_.Remove();
      site_.SetJobBusy(false);
      return false;
    }
  }
  convertIndex_ = 0;
  convertedTotal_ = 0;
  fileLength_ = filePosition_ = 0;
  // Set before ConvertNext, so that a failure there ends with the conversion's message and not the
  // write's.
  phase_ = kConverting;
  if (ConvertNext() < 0) {
    StopConversion(kError);
    return false;
  }
  StartTimer();
  return true;
}

HRESULT CdBurnJob::ConvertNext() {
  // Adds the file just finished; on the first call fileLength_ is 0. After files of 60000 and
  // 30000 ms the third starts from 90000.
  convertedTotal_ += fileLength_;
  fileLength_ = filePosition_ = 0;
  const CdBurnTrack& track = tracks_[convertIndex_];
  const std::string source = track.folder + track.fileName;
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) return ErrnoResult(errno);
  convertName_ = track.fileName;
  std::string path;
  const HRESULT made = folder_.CreateTrackFile(static_cast<int>(convertIndex_ + 1), &path);
  if (made < 0) return made;
  CdBurnTrackInfo entry;
  entry.path = path;
  entry.preGapFrames = track.preGap * kCdFramesPerSecond;
  trackInfo_.push_back(std::move(entry));
  if (!converter_) converter_ = std::make_unique<CdFileConverter>();
  // A tag per file, so that a notice the previous chain posted before it stopped is not taken for
  // this one's.
  const HRESULT started = converter_->Start(source, path, site_.JobWindow(), CdConvertNotifyMessage(), ++convertTag_);
  converting_ = started >= 0;
  return started;
}

void CdBurnJob::OnConvertNotify(WPARAM code, LPARAM tag) {
  if (phase_ != kConverting || !converting_ || tag != convertTag_ || !converter_) return;
  // One parameter carries both notices and failures: the notice codes are positive as 32-bit
  // values, while a failed HRESULT has its top bit set and turns negative.
  const HRESULT status = static_cast<HRESULT>(static_cast<uint32_t>(code));
  if (status < 0) {
    StopConversion(kError);
    return;
  }
  if (code == kConvertLength) {
    fileLength_ = converter_->Length();
  } else if (code == kConvertProgress) {
    filePosition_ = converter_->Position();
  } else if (code == kConvertDone) {
    filePosition_ = converter_->Position();
    converter_->Stop();
    ++convertIndex_;
    if (convertIndex_ < tracks_.size()) {
      if (ConvertNext() < 0) StopConversion(kError);
      return;
    }
    // Unlike the other end states, kDone only drops the converter: the folder, trackInfo_ and the
    // timer stay for the write.
    StopConversion(kDone);
    refused_ = false;
    const HRESULT started = StartBurn();
    if (started < 0) {
      if (!refused_) ReportStartFailure(started);
      FinishJob(refused_ ? kRefused : kError);
    }
  }
}

// The converter goes before FinishJob, so that it no longer writes a file when the folder is
// removed.
void CdBurnJob::StopConversion(int state) {
  if (converter_) converter_->Stop();
  converter_.reset();
  fileLength_ = filePosition_ = 0;
  convertedTotal_ = 0;
  convertIndex_ = 0;
  converting_ = false;
  if (state != kDone) FinishJob(state);
}

HRESULT CdBurnJob::StartBurn() {
  CdBurnModule* module = target_.module;
  if (!module->LockDrive(target_.drive, true)) {
    site_.JobMessage(DriveUsedText(module, target_.drive), MB_ICONERROR);
    refused_ = true;
    return E_FAIL;
  }
  // Noted only after the lock succeeded, so FinishJob and the destructor don't unlock a drive this
  // job never got.
  driveReserved_ = true;
  testActive_ = target_.testWrite;
  phase_ = kWriting;
  module->SetWriteSpeed(target_.writeSpeed);
  return StartWrite(testActive_);
}

HRESULT CdBurnJob::StartWrite(bool test) {
  writeState_ = test ? kTestRunning : kWriteRunning;
  std::vector<BurnTrackEntry> entries;
  entries.reserve(trackInfo_.size());
  // The entries borrow the strings of trackInfo_, which must not change while the module reads
  // them.
  for (const CdBurnTrackInfo& info : trackInfo_) entries.push_back({info.preGapFrames, info.path.c_str(), info.title.c_str()});
  const int32_t result = target_.module->PrepareAudioCd(target_.drive, nullptr, nullptr, nullptr, entries.data(),
                                                        static_cast<int32_t>(entries.size()), false, true, test, !test);
  // Positive results count as success too; only negative ones are passed on.
  return result < 0 ? result : S_OK;
}

// E_FAIL shows nothing here. The callers go on to FinishJob, which adds the general failure
// message unless the drive was refused.
void CdBurnJob::ReportStartFailure(HRESULT result) {
  if (result == cd_burn::kJobRunning) {
    // The module's own text for it reads as if all were well.
    Message(IDS_CD_DRIVE_BUSY, MB_ICONERROR);
  } else if (result != E_FAIL) {
    const std::string text = ModuleText(target_.module, result);
    if (text.empty()) {
      site_.ReportError(result, MB_ICONERROR);
    } else {
      site_.JobMessage(text, MB_ICONERROR);
    }
  }
}

void CdBurnJob::StartTimer() {
  SetTimer(site_.JobWindow(), kCdJobTimer, kCdJobTimerPeriod, nullptr);
  // Also records that the processing window was opened, which FinishJob relies on to decide
  // whether to update it.
  timer_ = true;
  site_.ShowProcessing(1);
  site_.SetJobBusy(true);
}

LONG CdBurnJob::Progress(WPARAM code, UINT label, int32_t percent, bool cancel, const std::string& prefix) {
  LONG cancelled = 0;
  const std::string text = prefix + WorkerText(label);
  SendProgressNotice(site_.ProgressWindow(), code, text.c_str(), percent, cancel ? 0 : kNoticeHideCancel, &cancelled);
  // A cancel that arrives while cancelling isn't offered is dropped.
  return cancel ? cancelled : 0;
}

void CdBurnJob::OnTimer(UINT_PTR id) {
  // A tick already queued when the timer was killed can still arrive; timer_ is false by then.
  if (id != kCdJobTimer || !timer_) return;
  if (phase_ == kConverting) {
    PollConversion();
  } else if (phase_ == kWriting) {
    PollWrite();
  }
}

void CdBurnJob::PollConversion() {
  if (converting_ && converter_) filePosition_ = converter_->Position();
  const int64_t totalMs = totalLength_ / 10000;
  // Lengths and positions are in ms: with 90000 in total, 60000 converted and 15000 into the
  // current file, this gives 83.
  const int32_t percent =
      totalMs > 0 ? static_cast<int32_t>((convertedTotal_ + filePosition_) * 100 / totalMs) : 0;
  if (Progress(kUpdate, IDS_CD_CONVERTING, percent, true, convertName_ + " ")) StopConversion(kAborted);
}

void CdBurnJob::PollWrite() {
  CdBurnModule* module = target_.module;
  int32_t position = 0, total = 0;
  const int32_t status = module->GetStatus(&position, &total);
  // Widened first, because a position above about 21 million times 100 would overflow 32 bits.
  const int32_t percent = total > 0 ? static_cast<int32_t>(int64_t{position} * 100 / total) : 0;
  const bool atEnd = total > 0 && position == total;
  // Handled before everything else, so a cancelled test write can't lead on to the real one. The
  // job ends as aborted whatever status the module stops with.
  if (writeState_ == kCancelling) {
    if (status == cd_burn::kRunning) {
      Progress(kUpdateNoCancel, IDS_CD_CANCELLING, 0, false);
    } else {
      writeState_ = kWriteEnded;
      FinishJob(kAborted);
    }
    return;
  }
  if (writeState_ == kWriteEnded) return;
  const bool test = writeState_ == kTestRunning || writeState_ == kTestFinishing;
  if (status == cd_burn::kRunning) {
    // Each write is finishing once the module has taken all of it; the real write can't be
    // cancelled then.
    if (atEnd && writeState_ == (test ? kTestRunning : kWriteRunning)) {
      writeState_ = test ? kTestFinishing : kWriteFinishing;
    }
    const bool finishing = writeState_ == kTestFinishing || writeState_ == kWriteFinishing;
    const UINT label = test ? (finishing ? IDS_CD_FINISHING_TEST : IDS_CD_TEST_WRITE)
                            : (finishing ? IDS_CD_FINISHING : IDS_CD_WRITE);
    // A test write can be cancelled even while finishing.
    const bool cancel = test || !finishing;
    if (Progress(kUpdate, label, percent, cancel)) {
      module->Cancel();
      // The job doesn't end yet: later ticks wait until the module stops running, so the drive
      // isn't unlocked or the files deleted under an active write.
      writeState_ = kCancelling;
    }
    return;
  }
  if (status == 0 && test) {
    // The test write went well: the real one follows without another question.
    testActive_ = false;
    // The drive stays locked and the same track files are used again, so nothing is released
    // between the two writes.
    const HRESULT started = StartWrite(false);
    if (started < 0) {
      ReportStartFailure(started);
      FinishJob(kError);
    }
    return;
  }
  // A job the module stopped is aborted; any other status but 0 and 10 is a failure.
  writeState_ = kWriteEnded;
  FinishJob(status == 0 ? kDone : status == cd_burn::kStopped ? kAborted : kError);
}

void CdBurnJob::FinishJob(int state) {
  // Kept because timer_ is cleared before the processing window is updated.
  const bool opened = timer_;
  if (timer_) KillTimer(site_.JobWindow(), kCdJobTimer);
  timer_ = false;
  site_.SetJobBusy(false);
  folder_.Remove();
  // kRefused is this job's own distinction; the window is told kError instead.
  if (opened) site_.ShowProcessing(state == kRefused ? kError : state);
  // The phase is saved for choosing the message, then all state is reset and the drive unlocked
  // before a message is shown. The job is therefore no longer Running() should other window
  // messages be handled meanwhile.
  const int phase = phase_;
  phase_ = kIdle;
  writeState_ = kWriteEnded;
  lastEnd_ = state;
  if (driveReserved_) {
    target_.module->LockDrive(target_.drive, false);
    driveReserved_ = false;
  }
  if (state == kRefused) return;
  if (phase == kConverting) {
    if (state == kError) Message(IDS_CD_CONVERT_FAILED, MB_ICONERROR);
    if (state == kAborted) Message(IDS_CD_CONVERT_ABORTED, MB_ICONERROR);
    return;
  }
  if (state == kDone) Message(IDS_CD_WRITE_DONE, MB_ICONINFORMATION);
  if (state == kError) Message(IDS_CD_WRITE_FAILED, MB_ICONERROR);
  if (state == kAborted) Message(IDS_CD_WRITE_ABORTED, MB_ICONERROR);
}
