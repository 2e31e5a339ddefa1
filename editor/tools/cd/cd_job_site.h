// What the burn and erase jobs ask of the window that runs them (the Burn CD dialog, or a test's
// window), and the drive they write to.
#pragma once

#include <cstdint>
#include <string>

#include "common/cd/cd_burn.h"
#include "kernel/types.h"

class CdJobSite {
 public:
  // Receives the job timer (id 1) and the registered conversion message, which the window hands to
  // the running job's OnTimer and OnConvertNotify.
  virtual HWND JobWindow() = 0;
  // The processing window the progress notices (message 1034) go to; null sends none.
  virtual HWND ProgressWindow() = 0;
  // Opens the program's processing window (1) or closes it with a job's end state (4, 5, 6).
  virtual void ShowProcessing(WPARAM code) = 0;
  // A message box owned by the window; its answer.
  virtual int JobMessage(const std::string& text, UINT type) = 0;
  // While busy the window is disabled with all of its buttons; else both come back.
  virtual void SetJobBusy(bool busy) = 0;
  // The code's text in a message box (the application's error report).
  virtual void ReportError(HRESULT code, UINT type) = 0;
  // The Erase Media question: 0 quick, 1 complete, -1 cancelled.
  virtual int AskEraseMode() = 0;

 protected:
  ~CdJobSite() = default;
};

// The drive a job writes to, as the dialog's drive and speed settings chose it.
struct CdBurnTarget {
  CdBurnModule* module = nullptr;
  DriveId drive = 0;
  uint32_t writableMedia = 0;  // the drive's media flags
  int32_t writeSpeed = 0;      // 0: the fastest
  bool testWrite = false;      // "CDWriteTestMode": a test write before the real one
};

// The job timer.
inline constexpr UINT_PTR kCdJobTimer = 1;
inline constexpr UINT kCdJobTimerPeriod = 100;
// The chain manager's notifications of a file mode conversion, registered once.
UINT CdConvertNotifyMessage();
