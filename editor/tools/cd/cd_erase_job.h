// The Erase media job: the erase question, the drive reserved, the disc read, a time estimate from
// the medium and the drive's speed, the confirmation, then the module's erase followed on the
// window's 100 ms timer with an estimated percent and Cancel in the processing window.
#pragma once

#include <cstdint>
#include <functional>

#include "editor/tools/cd/cd_job_site.h"

class CdEraseJob {
 public:
  enum EraseState { kErasing = 0, kErased = 1, kCancelling = 2, kAborted = 3, kFailed = 4 };

  // `clock` gives milliseconds (GetTickCount when none).
  explicit CdEraseJob(CdJobSite& site, std::function<uint32_t()> clock = {});
  // Cancels a running erase and lets the drive go.
  ~CdEraseJob();
  CdEraseJob(const CdEraseJob&) = delete;
  CdEraseJob& operator=(const CdEraseJob&) = delete;

  // False when no erase was started (no drive, the question or the confirmation cancelled, the
  // drive, the disc or the erase refused), each with its message.
  bool Start(const CdBurnTarget& target);
  void OnTimer(UINT_PTR id);

  bool Running() const { return erasing_; }
  int GetEraseState() const { return eraseState_; }
  int32_t EstimatedSeconds() const { return eraseSeconds_; }
  bool Quick() const { return eraseQuick_; }

 private:
  void Release();
  void End();

  CdJobSite& site_;
  std::function<uint32_t()> clock_;
  CdBurnTarget target_;
  bool reserved_ = false;
  bool erasing_ = false;
  bool eraseQuick_ = true;
  int32_t eraseSeconds_ = 0;
  uint32_t eraseStartTick_ = 0;
  int eraseState_ = kErasing;
};
