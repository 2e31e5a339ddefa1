// One open WaveOut device: the queue of written headers, and the thread that feeds their frames to
// the PCM stream and returns each header once its frames have been heard.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/pcm_stream.h"
#include "audio/wave_callback.h"
#include "kernel/handles.h"

namespace vs::audio {

class WaveOutDevice : public kernel::KernelObject {
 public:
  WaveOutDevice(std::unique_ptr<PcmStream> pcm, const PcmFormat& format, const WaveCallback& callback);
  ~WaveOutDevice() override;
  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Other; }
  bool ClosedByCloseHandle() const override { return false; }

  // Starts the feeding thread and says WOM_OPEN, with `self` as the handle the owner sees.
  void Start(HANDLE self);
  MMRESULT Write(WAVEHDR* header);
  MMRESULT Pause();
  MMRESULT Restart();
  // Returns every queued header as done; the position goes back to 0.
  MMRESULT Reset();
  // WAVERR_STILLPLAYING while headers are queued; otherwise stops the thread and says WOM_CLOSE.
  MMRESULT Close();
  // Frames heard since the open or the last reset: frames written minus the device's delay.
  ULONGLONG PlayedFrames();
  const PcmFormat& Format() const { return format_; }
  UINT XrunCount() const { return pcm_->XrunCount(); }

 private:
  struct Queued {
    WAVEHDR* header;
    ULONGLONG endFrame;  // queue position just after the header's last frame
  };

  void Run();
  // Caller holds the lock. Moves headers whose frames have been heard to `done`.
  void CompleteLocked(std::vector<WAVEHDR*>* done);
  ULONGLONG PlayedLocked();
  // Makes the thread apply the pause state (and a drop) before the call returns.
  void ApplyLocked(std::unique_lock<std::mutex>& lock, bool drop);
  void NotifyDone(const std::vector<WAVEHDR*>& done);

  std::unique_ptr<PcmStream> pcm_;
  const PcmFormat format_;
  const WaveCallback callback_;
  HANDLE self_ = nullptr;

  std::mutex mutex_;
  std::condition_variable wake_;     // wakes the thread
  std::condition_variable applied_;  // wakes a caller waiting for its request
  std::deque<Queued> queue_;
  size_t writeIndex_ = 0;     // first queued header with frames not yet written
  DWORD writeOffset_ = 0;     // bytes of that header already written
  ULONGLONG queuedEnd_ = 0;   // queue position after the last queued frame
  ULONGLONG written_ = 0;     // frames handed to the stream
  ULONGLONG played_ = 0;      // last position reported; it never goes back
  ULONGLONG generation_ = 0;  // moves on each reset, so a write in flight is not counted
  ULONGLONG requested_ = 0, appliedRequest_ = 0;
  bool dropRequested_ = false;
  bool paused_ = false;
  bool lost_ = false;
  bool quit_ = false;
  std::vector<BYTE> staging_;
  std::thread thread_;
};

}  // namespace vs::audio
