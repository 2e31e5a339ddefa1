/*
 * Runs one disc erase at a time. Start goes through the questions and checks, reserves the drive
 * and sets the module erasing; from then on OnTimer polls the module's status. The tick that sees
 * the end frees the drive and records the outcome in eraseState_, and the next tick calls End to
 * report it. The module in target_ must outlive a running job, since the timer and the destructor
 * both call it.
 */
#include "editor/tools/cd/cd_erase_job.h"

#include <string>

#include "editor/document/worker_support.h"
#include "editor/tools/cd/cd_jobs_ids.h"
#include "editor/tools/cd/cd_media.h"
#include "kernel/time.h"
#include "user/ui_forwarders.h"
#include "user/windows.h"

namespace {

constexpr WPARAM kUpdate = 2;
// The module's erase codes, one higher than the 0 and 1 that the question returns.
constexpr int32_t kEraseQuick = 1, kEraseComplete = 2;

}  // namespace

CdEraseJob::CdEraseJob(CdJobSite& site, std::function<uint32_t()> clock) : site_(site), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return static_cast<uint32_t>(GetTickCount()); };
}

CdEraseJob::~CdEraseJob() {
  if (!erasing_) return;
  KillTimer(site_.JobWindow(), kCdJobTimer);
  // In kCancelling the module has already been told to stop, so only a plain running erase is
  // cancelled here.
  if (eraseState_ == kErasing) target_.module->Cancel();
  Release();
}

void CdEraseJob::Release() {
  // reserved_ makes a second call harmless, so each exit path can release without checking.
  if (reserved_) target_.module->LockDrive(target_.drive, false);
  reserved_ = false;
}

bool CdEraseJob::Start(const CdBurnTarget& target) {
  if (erasing_ || !target.module || target.drive == 0) return false;
  target_ = target;
  CdBurnModule* module = target.module;
  const int mode = site_.AskEraseMode();
  if (mode < 0) return false;
  eraseQuick_ = mode == 0;
  // From here every refusal has to release the drive before it returns.
  if (!module->LockDrive(target.drive, true)) {
    site_.JobMessage(DriveUsedText(module, target.drive), MB_ICONWARNING);
    return false;
  }
  reserved_ = true;
  CdDiscState disc;
  const int32_t queried = QueryDisc(module, target.drive, &disc);
  if (queried != 0) {
    Release();
    if (queried == kCdNoDisc) {
      site_.JobMessage(WorkerText(IDS_CD_DRIVE_EMPTY), MB_ICONERROR);
    } else {
      site_.JobMessage(ModuleText(module, queried), MB_ICONWARNING);
    }
    return false;
  }
  // Only the two rewritable DVD kinds are timed by the DVD speed; other media use the CD speed.
  const bool dvd = disc.medium == kMediumDvdRw || disc.medium == kMediumDvdPlusRw;
  const int32_t speed = dvd ? module->GetMaxDvdWriteSpeed(target.drive) : module->GetMaxCdWriteSpeed(target.drive);
  eraseSeconds_ = EraseSeconds(disc.medium, eraseQuick_, speed);
  const UINT warning = eraseQuick_ ? IDS_CD_ERASE_QUICK_WARNING : IDS_CD_ERASE_COMPLETE_WARNING;
  if (site_.JobMessage(WorkerText(warning), MB_ICONWARNING | MB_OKCANCEL) != IDOK) {
    Release();
    return false;
  }
  const int32_t prepared = module->PrepareErase(target.drive, eraseQuick_ ? kEraseQuick : kEraseComplete);
  if (prepared != 0) {
    Release();
    site_.JobMessage(WorkerText(prepared == cd_burn::kJobRunning ? IDS_CD_DRIVE_BUSY : IDS_CD_ERASE_REFUSED),
                     MB_ICONERROR);
    return false;
  }
  eraseStartTick_ = clock_();
  erasing_ = true;
  eraseState_ = kErasing;
  site_.SetJobBusy(true);
  SetTimer(site_.JobWindow(), kCdJobTimer, kCdJobTimerPeriod, nullptr);
  site_.ShowProcessing(1);
  return true;
}

void CdEraseJob::End() {
  // The timer is stopped before the message boxes below, which dispatch messages and would let
  // further ticks in while they are open.
  KillTimer(site_.JobWindow(), kCdJobTimer);
  erasing_ = false;
  site_.SetJobBusy(false);
  if (eraseState_ == kErased) {
    site_.ShowProcessing(4);
    site_.JobMessage(WorkerText(IDS_CD_ERASE_DONE), MB_ICONINFORMATION);
  } else if (eraseState_ == kAborted) {
    site_.ShowProcessing(6);
    site_.JobMessage(WorkerText(IDS_CD_ERASE_ABORTED), MB_ICONERROR);
  } else {
    site_.ShowProcessing(5);
    site_.JobMessage(WorkerText(IDS_CD_ERASE_REFUSED), MB_ICONERROR);
  }
}

void CdEraseJob::OnTimer(UINT_PTR id) {
  if (id != kCdJobTimer || !erasing_) return;
  if (eraseState_ == kErased || eraseState_ == kAborted || eraseState_ == kFailed) {
    End();
    return;
  }
  const int32_t status = target_.module->GetStatus(nullptr, nullptr);
  // Status 0 counts as erased even after a cancel, as the erase may finish before the request
  // takes effect.
  if (status == 0) {
    Release();
    eraseState_ = kErased;
  } else if (status == cd_burn::kRunning) {
    LONG cancelled = 0;
    if (eraseState_ == kCancelling) {
      SendProgressNotice(site_.ProgressWindow(), kUpdate, WorkerText(IDS_CD_CANCELLING).c_str(), 0, kNoticeHideCancel,
                         &cancelled);
    } else {
      // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
      // 0x00000100 is 512 ms.
      const int32_t percent = ErasePercent(clock_() - eraseStartTick_, eraseSeconds_);
      SendProgressNotice(site_.ProgressWindow(), kUpdate, WorkerText(IDS_CD_ERASING).c_str(), percent, 0, &cancelled);
      if (cancelled) {
        // Cancel is only a request; the state stays kCancelling, with the Cancel button hidden,
        // until the module stops reporting that it runs.
        target_.module->Cancel();
        eraseState_ = kCancelling;
      }
    }
  } else {
    Release();
    // Stopped by the user, or failed on its own.
    eraseState_ = status == cd_burn::kStopped || eraseState_ == kCancelling ? kAborted : kFailed;
  }
}
