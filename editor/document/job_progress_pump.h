// The progress window of the file helper's jobs for a program without the shell's: a message-only
// window that takes message 1034 and ends the pump when the job closes its progress (actions 4 to 6).
#pragma once

#include "kernel/types.h"

class JobProgressPump {
 public:
  JobProgressPump();
  ~JobProgressPump();
  JobProgressPump(const JobProgressPump&) = delete;
  JobProgressPump& operator=(const JobProgressPump&) = delete;

  HWND Window() const { return hwnd_; }
  // Forgets an earlier close, before a job starts.
  void Reset() { closed_ = false; }
  // Dispatches messages until the close arrives.
  void PumpUntilClosed();
  bool Closed() const { return closed_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND hwnd_ = nullptr;
  bool closed_ = false;
};

// The pump of the user-interface thread, made on first use.
JobProgressPump& DefaultJobProgressPump();
