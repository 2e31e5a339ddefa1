/*
 * Plays queued headers through a PCM stream on one feeding thread per device. Callers' threads
 * change only the shared state under mutex_: they append headers, set the pause flag or empty the
 * queue, and then wake the thread. Run copies frames from the headers to the stream, follows the
 * heard position and hands finished headers back through the callback. Once the thread runs, it
 * alone writes, pauses, drops and starts the stream, so pause and reset are passed to it as
 * numbered requests. The mutex is released around stream writes and callbacks, so state read
 * before such a gap has to be checked again after it.
 */
#include "audio/wave_out_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vs::audio {
namespace {

// Frames are fed in chunks of about 10 ms, so that a pause or reset waits no longer than that.
constexpr UINT kChunkDivisor = 100;

}  // namespace

WaveOutDevice::WaveOutDevice(std::unique_ptr<PcmStream> pcm, const PcmFormat& format, const WaveCallback& callback)
    : pcm_(std::move(pcm)), format_(format), callback_(callback) {
  // At 44100 Hz with 4-byte frames this is 441 frames, 1764 bytes. The minimum of 1 keeps room for
  // a frame at rates below 100, where the division gives 0.
  staging_.resize(static_cast<size_t>(std::max<UINT>(1, format_.rate / kChunkDivisor)) * format_.blockAlign);
}

WaveOutDevice::~WaveOutDevice() {
  {
    // The flag is set under the lock so that Run cannot test it, miss the change and then go to
    // sleep past the wake-up.
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  // Destroyed on its own thread when its callback closed it: nothing is left to wait for.
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  if (thread_.joinable()) thread_.join();
}

void WaveOutDevice::Start(HANDLE self) {
  // Set before the thread exists, since the thread passes this handle in its notifications.
  self_ = self;
  // The thread keeps its device alive, so that a callback that closes the device returns into a
  // live object; the device then ends on its own thread.
  thread_ = std::thread([keep = std::static_pointer_cast<WaveOutDevice>(shared_from_this())] { keep->Run(); });
  callback_.Notify(self_, MM_WOM_OPEN, 0);
}

MMRESULT WaveOutDevice::Write(WAVEHDR* header) {
  std::lock_guard lock(mutex_);
  if (lost_) return MMSYSERR_NODRIVER;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  // A header may stand in the queue only once, because its flags and its end position describe a
  // single pass.
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  // End positions are cumulative: two headers of 4410 frames get 4410 and 8820. Bytes beyond the
  // last whole frame are not counted, and Run skips them in the same way.
  queuedEnd_ += format_.BytesToFrames(header->dwBufferLength);
  queue_.push_back(Queued{header, queuedEnd_});
  wake_.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Pause() {
  std::unique_lock lock(mutex_);
  paused_ = true;
  ApplyLocked(lock, false);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Restart() {
  std::unique_lock lock(mutex_);
  paused_ = false;
  ApplyLocked(lock, false);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Reset() {
  std::vector<WAVEHDR*> done;
  {
    std::unique_lock lock(mutex_);
    for (const Queued& queued : queue_) {
      queued.header->dwFlags = (queued.header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      done.push_back(queued.header);
    }
    queue_.clear();
    writeIndex_ = 0;
    writeOffset_ = 0;
    queuedEnd_ = 0;
    written_ = 0;
    played_ = 0;
    ++generation_;
    ApplyLocked(lock, true);
  }
  // The owner is told after the lock is released, because its callback may call back into this
  // device and the mutex is not recursive.
  NotifyDone(done);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Close() {
  {
    std::lock_guard lock(mutex_);
    // The refusal comes before quit_ is set, so a device that is still playing carries on
    // undisturbed.
    if (!queue_.empty()) return WAVERR_STILLPLAYING;
    quit_ = true;
  }
  wake_.notify_all();
  // A thread cannot join itself, so a close from the callback skips this. For other callers the
  // join ensures that the thread sends no MM_WOM_DONE after the close message.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  callback_.Notify(self_, MM_WOM_CLOSE, 0);
  return MMSYSERR_NOERROR;
}

ULONGLONG WaveOutDevice::PlayedFrames() {
  std::lock_guard lock(mutex_);
  return PlayedLocked();
}

ULONGLONG WaveOutDevice::PlayedLocked() {
  ULONGLONG delay = 0;
  if (lost_ || pcm_->Delay(&delay) != MMSYSERR_NOERROR) return played_;
  // With 4410 frames written and a delay of 1000, 3410 have been heard. A delay larger than the
  // count gives 0 instead of wrapping round.
  ULONGLONG heard = written_ > delay ? written_ - delay : 0;
  played_ = std::max(played_, heard);
  return played_;
}

void WaveOutDevice::ApplyLocked(std::unique_lock<std::mutex>& lock, bool drop) {
  if (drop) dropRequested_ = true;
  // Each caller waits for its own number, and applying a later request also satisfies the earlier
  // ones: if 4 and 5 are both pending, one pass by Run releases both callers.
  ULONGLONG request = ++requested_;
  wake_.notify_all();
  // From the device's own thread (a callback) the request is applied when the callback returns.
  if (std::this_thread::get_id() == thread_.get_id()) return;
  applied_.wait(lock, [&] { return appliedRequest_ >= request || quit_; });
}

void WaveOutDevice::CompleteLocked(std::vector<WAVEHDR*>* done) {
  ULONGLONG played = PlayedLocked();
  // Headers finish in queue order, so only the front is tested; writeIndex_ > 0 holds back one
  // that is not wholly written. With ends at 4410 and 8820 and 5000 frames heard, only the first
  // is returned.
  while (!queue_.empty() && writeIndex_ > 0 && queue_.front().endFrame <= played) {
    WAVEHDR* header = queue_.front().header;
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    done->push_back(header);
    queue_.pop_front();
    // Removing the front shifts every index down by one, and writeIndex_ must follow to keep
    // naming the same header.
    --writeIndex_;
  }
}

void WaveOutDevice::NotifyDone(const std::vector<WAVEHDR*>& done) {
  for (WAVEHDR* header : done) callback_.Notify(self_, MM_WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
}

// Each pass does one piece of work, in order of urgency: deliver finished headers, apply requests,
// write a chunk, wait for the tail to be heard, sleep. It then starts again from the top, because
// the state may have changed while the lock was open.
void WaveOutDevice::Run() {
  std::unique_lock lock(mutex_);
  bool devicePaused = false;
  const UINT chunkFrames = static_cast<UINT>(staging_.size() / format_.blockAlign);
  std::vector<WAVEHDR*> done;
  while (!quit_) {
    if (!done.empty()) {
      lock.unlock();
      NotifyDone(done);
      done.clear();
      lock.lock();
      continue;
    }
    if (appliedRequest_ != requested_) {
      // The request is copied before the lock opens; one that arrives during the device calls gets
      // a higher number and is handled on the next pass.
      ULONGLONG request = requested_;
      bool drop = dropRequested_;
      dropRequested_ = false;
      bool pause = paused_;
      // A lost device is left alone, but the request still counts as applied, so its caller is not
      // kept waiting.
      if (!lost_) {
        lock.unlock();
        if (drop) pcm_->Drop();
        if (pause != devicePaused) pcm_->Pause(pause);
        lock.lock();
      }
      devicePaused = pause;
      appliedRequest_ = request;
      applied_.notify_all();
      continue;
    }
    if (lost_) {
      wake_.wait(lock);
      continue;
    }
    if (!paused_ && writeIndex_ < queue_.size()) {
      WAVEHDR* header = queue_[writeIndex_].header;
      // Rounds down to whole frames: 1003 bytes at 4 bytes a frame leave 1000 usable, which is 250
      // frames.
      ULONGLONG usable = format_.FramesToBytes(format_.BytesToFrames(header->dwBufferLength));
      UINT frames = static_cast<UINT>(std::min<ULONGLONG>(chunkFrames, format_.BytesToFrames(usable - writeOffset_)));
      // Reached for a buffer too short to hold one frame; it is passed over and completes once the
      // frames before it have been heard.
      if (frames == 0) {
        ++writeIndex_;
        writeOffset_ = 0;
        CompleteLocked(&done);
        continue;
      }
      // Copied while the lock is held, because a reset during the write may return the buffer to
      // its owner, who is then free to release it.
      std::memcpy(staging_.data(), header->lpData + writeOffset_, format_.FramesToBytes(frames));
      ULONGLONG generation = generation_;
      lock.unlock();
      UINT taken = 0;
      MMRESULT result = pcm_->Write(staging_.data(), frames, &taken);
      lock.lock();
      if (result != MMSYSERR_NOERROR) {
        // The device has gone: the owner gets its buffers back, and its next call fails.
        lost_ = true;
        for (const Queued& queued : queue_) {
          queued.header->dwFlags = (queued.header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
          done.push_back(queued.header);
        }
        queue_.clear();
        writeIndex_ = 0;
        continue;
      }
      // The stream may take fewer frames than offered; only those taken are counted, and the rest
      // go out on a later pass. If a reset came in between, the counters already describe the new,
      // empty queue.
      if (generation == generation_) {
        written_ += taken;
        writeOffset_ += static_cast<DWORD>(format_.FramesToBytes(taken));
        if (writeOffset_ >= usable) {
          ++writeIndex_;
          writeOffset_ = 0;
        }
      }
      CompleteLocked(&done);
      continue;
    }
    if (!queue_.empty() && !paused_) {
      // Everything is written: let the last frames start playing, then wait for them to be heard.
      lock.unlock();
      pcm_->Start();
      lock.lock();
      CompleteLocked(&done);
      // Requests are checked again because the lock was open around Start; a wake-up sent in that
      // gap would be lost and the request would sit out the wait.
      if (done.empty() && !queue_.empty() && appliedRequest_ == requested_) {
        ULONGLONG remaining = queue_.front().endFrame - std::min(queue_.front().endFrame, played_);
        // Nothing signals that frames were heard, so the thread sleeps for the time they should
        // take: 441 frames at 44100 Hz give 10000 microseconds. The limits avoid both spinning and
        // oversleeping.
        auto wait = std::chrono::microseconds(std::clamp<ULONGLONG>(remaining * 1000000 / format_.rate, 500, 20000));
        wake_.wait_for(lock, wait);
      }
      continue;
    }
    wake_.wait(lock);
  }
}

}  // namespace vs::audio
