// One open WaveIn device: the queue of added headers, and the thread that fills them from the PCM
// stream while recording and returns each one when it is full.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "audio/pcm_stream.h"
#include "audio/wave_callback.h"
#include "kernel/handles.h"

namespace vs::audio {

class WaveInDevice : public kernel::KernelObject {
 public:
  WaveInDevice(std::unique_ptr<PcmStream> pcm, const PcmFormat& format, const WaveCallback& callback);
  ~WaveInDevice() override;
  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Other; }
  bool ClosedByCloseHandle() const override { return false; }

  // Starts the capture thread and says WIM_OPEN, with `self` as the handle the owner sees.
  void Begin(HANDLE self);
  MMRESULT Add(WAVEHDR* header);
  MMRESULT Start();
  // Stops recording; a partly filled header comes back with what it holds, empty ones stay queued.
  MMRESULT Stop();
  // Stops recording and returns every header; the position goes back to 0.
  MMRESULT Reset();
  MMRESULT Close();
  // Frames captured since the open or the last reset.
  ULONGLONG CapturedFrames();
  const PcmFormat& Format() const { return format_; }
  UINT XrunCount() const { return pcm_->XrunCount(); }
  // The back end's name of the device, which finds its card's mixer.
  std::string deviceName;

 private:
  void Run();
  void ApplyLocked(std::unique_lock<std::mutex>& lock, bool drop);
  void ReturnLocked(WAVEHDR* header, std::vector<WAVEHDR*>* done);
  void NotifyDone(const std::vector<WAVEHDR*>& done);

  std::unique_ptr<PcmStream> pcm_;
  const PcmFormat format_;
  const WaveCallback callback_;
  HANDLE self_ = nullptr;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable applied_;
  std::deque<WAVEHDR*> queue_;
  ULONGLONG captured_ = 0;
  ULONGLONG generation_ = 0;  // moves on each stop and reset, so a read in flight is dropped
  ULONGLONG requested_ = 0, appliedRequest_ = 0;
  bool dropRequested_ = false;
  bool started_ = false;
  bool lost_ = false;
  bool quit_ = false;
  std::vector<BYTE> staging_;
  std::thread thread_;
};

}  // namespace vs::audio
