// The helper's one job at a time: a worker thread with COM initialised that reports to the owner
// window with message 1034 and a progress record (1 opens, 2 updates, 4 closes after success, 6
// after failure), and keeps the job's result.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/errors.h"
#include "kernel/types.h"

namespace fileio {

inline constexpr UINT kJobProgressMessage = 0x0400 + 10;

// The record of message 1034: 336 bytes, little-endian.
struct JobProgressRecord {
  int32_t position;
  char text[256];
  uint8_t reserved[64];
  int32_t cancelled;
  int32_t flags;
  int32_t result;
};
static_assert(sizeof(JobProgressRecord) == 336);

// What a job sees of its progress window. Messages go only while the owner window exists.
class JobProgress {
 public:
  explicit JobProgress(HWND owner) : owner_(owner) {}
  void Open(const std::string& text);
  // False once the user cancelled.
  bool Update(int64_t done, int64_t total);
  void Close(HRESULT result);

 private:
  void Send(WPARAM action);
  HWND owner_;
  JobProgressRecord record_{};
  int32_t lastPercent_ = -1;
};

class JobRunner {
 public:
  using Work = std::function<HRESULT(JobProgress&)>;
  ~JobRunner();
  // E_FAIL while a job runs. The result of `work` closes the progress and becomes the job's result.
  // A job that has come to its close is waited for: whoever saw the close may start the next job
  // before that job's thread has ended.
  HRESULT Start(HWND owner, Work work);
  HRESULT Result() const { return result_; }
  // While a job's work runs; its close and the end of its thread may follow.
  bool Running() const { return running_ && !closing_; }
  // Waits for the worker (for shutdown and tests).
  void Join();

 private:
  std::mutex lock_;
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> closing_{false};
  std::atomic<HRESULT> result_{S_OK};
};

}  // namespace fileio
