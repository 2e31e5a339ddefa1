// Preview: a worker reads a file and plays it through WaveOut on the device of the setting
// "WaveOutDevice", and posts 1334 to the owner when events wait.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/types.h"

namespace fileio {

inline constexpr UINT kPreviewEventMessage = 0x0400 + 310;
inline constexpr LONG kPreviewEnded = 1;

class PreviewPlayer {
 public:
  ~PreviewPlayer();
  // Opens the file at once (its failure is the result); playback runs on the worker.
  HRESULT Start(HWND owner, const char* path);
  void Stop();
  // 0 with more events waiting, 1 with the last, -1 without one.
  HRESULT NextEvent(LONG* code);

 private:
  void Post(LONG code);
  HWND owner_ = nullptr;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::deque<LONG> events_;
};

}  // namespace fileio
