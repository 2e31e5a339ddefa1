/*
 * Records from a PCM stream into buffers queued by the owner, with one capture thread per device.
 * Owner calls change the shared state under mutex_ and wake the thread; Run alone starts, drops
 * and reads the stream, with the mutex released meanwhile. Start, Stop and Reset number their
 * requests and wait for Run to carry them out. Finished headers are collected under the lock and
 * announced after its release, so a callback can call back into the device. Begin has to come
 * first, as it starts the thread.
 */
#include "audio/wave_in_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vs::audio {

// At 44100 frames a second and 4 bytes a frame, staging_ holds 441 frames or 1764 bytes. The
// minimum of 1 keeps a rate below 100 from giving an empty buffer.
WaveInDevice::WaveInDevice(std::unique_ptr<PcmStream> pcm, const PcmFormat& format, const WaveCallback& callback)
    : pcm_(std::move(pcm)), format_(format), callback_(callback) {
  // Reads of about 10 ms, so that a stop or reset waits no longer than that.
  staging_.resize(static_cast<size_t>(std::max<UINT>(1, format_.rate / 100)) * format_.blockAlign);
}

WaveInDevice::~WaveInDevice() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  // Destroyed on its own thread when its callback closed it: nothing is left to wait for.
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  // A device that never began has no thread, and a detached one is no longer joinable, so both
  // skip the join.
  if (thread_.joinable()) thread_.join();
}

void WaveInDevice::Begin(HANDLE self) {
  // Set before the thread exists, because NotifyDone reads it there without the lock.
  self_ = self;
  // The thread keeps its device alive, so that a callback that closes the device returns into a
  // live object; the device then ends on its own thread.
  thread_ = std::thread([keep = std::static_pointer_cast<WaveInDevice>(shared_from_this())] { keep->Run(); });
  callback_.Notify(self_, MM_WIM_OPEN, 0);
}

MMRESULT WaveInDevice::Add(WAVEHDR* header) {
  std::lock_guard lock(mutex_);
  if (lost_) return MMSYSERR_NODRIVER;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // WHDR_INQUEUE makes a second Add, and any prepare or unprepare, fail until ReturnLocked clears
  // it.
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  queue_.push_back(header);
  // Cuts short the wait of up to 10 ms that Run makes on an empty queue.
  wake_.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Start() {
  std::unique_lock lock(mutex_);
  if (lost_) return MMSYSERR_NODRIVER;
  if (started_) return MMSYSERR_NOERROR;
  started_ = true;
  ApplyLocked(lock, false);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Stop() {
  std::vector<WAVEHDR*> done;
  {
    std::unique_lock lock(mutex_);
    if (!started_) return MMSYSERR_NOERROR;
    started_ = false;
    ++generation_;
    // Run fills the queue from the front, so no other header can be partly filled.
    if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0) {
      ReturnLocked(queue_.front(), &done);
      queue_.pop_front();
    }
    ApplyLocked(lock, false);
  }
  NotifyDone(done);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Reset() {
  std::vector<WAVEHDR*> done;
  {
    std::unique_lock lock(mutex_);
    started_ = false;
    ++generation_;
    for (WAVEHDR* header : queue_) ReturnLocked(header, &done);
    queue_.clear();
    // The new generation above also keeps a read in flight from adding its frames to the count
    // just cleared.
    captured_ = 0;
    // Asks for a drop outright, since Run would not drop by itself if the device was already
    // stopped.
    ApplyLocked(lock, true);
  }
  NotifyDone(done);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Close() {
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) return WAVERR_STILLPLAYING;
    quit_ = true;
  }
  wake_.notify_all();
  // A callback closing the device runs on the capture thread, which cannot join itself; Run then
  // ends after the callback returns.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  callback_.Notify(self_, MM_WIM_CLOSE, 0);
  return MMSYSERR_NOERROR;
}

ULONGLONG WaveInDevice::CapturedFrames() {
  std::lock_guard lock(mutex_);
  return captured_;
}

void WaveInDevice::ApplyLocked(std::unique_lock<std::mutex>& lock, bool drop) {
  if (drop) dropRequested_ = true;
  // One pass can answer several callers: with requests 4 and 5 pending, Run applies the state as
  // of 5 and sets appliedRequest_ to 5, which satisfies both.
  ULONGLONG request = ++requested_;
  wake_.notify_all();
  // Inside a callback this is the thread that would have to answer, so waiting would never end.
  // Run picks the request up after the callback.
  if (std::this_thread::get_id() == thread_.get_id()) return;
  applied_.wait(lock, [&] { return appliedRequest_ >= request || quit_; });
}

void WaveInDevice::ReturnLocked(WAVEHDR* header, std::vector<WAVEHDR*>* done) {
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  done->push_back(header);
}

void WaveInDevice::NotifyDone(const std::vector<WAVEHDR*>& done) {
  for (WAVEHDR* header : done) callback_.Notify(self_, MM_WIM_DATA, reinterpret_cast<DWORD_PTR>(header));
}

void WaveInDevice::Run() {
  std::unique_lock lock(mutex_);
  bool deviceStarted = false;
  const UINT chunkFrames = static_cast<UINT>(staging_.size() / format_.blockAlign);
  std::vector<WAVEHDR*> done;
  while (!quit_) {
    if (!done.empty()) {
      lock.unlock();
      NotifyDone(done);
      done.clear();
      lock.lock();
      // The callbacks ran unlocked and may have changed anything, so the state is tested again
      // from the top.
      continue;
    }
    if (appliedRequest_ != requested_) {
      // Copied before unlocking: a request made during the stream calls has a higher number and
      // gets its own pass.
      ULONGLONG request = requested_;
      bool drop = dropRequested_ || (deviceStarted && !started_);
      dropRequested_ = false;
      bool start = started_;
      if (!lost_) {
        lock.unlock();
        if (drop) pcm_->Drop();
        // A reset and a start can both arrive before Run looks. deviceStarted is then still true,
        // but the stream has just been dropped and needs starting again.
        if (start && (drop || !deviceStarted)) pcm_->Start();
        lock.lock();
      }
      deviceStarted = start;
      appliedRequest_ = request;
      applied_.notify_all();
      continue;
    }
    if (lost_ || !started_) {
      wake_.wait(lock);
      continue;
    }
    UINT frames = chunkFrames;
    if (queue_.empty()) {
      // Nothing to fill: the input is still drained, a chunk at a time, so that it does not overrun.
      wake_.wait_for(lock, std::chrono::milliseconds(10));
      if (!queue_.empty() || quit_ || !started_ || appliedRequest_ != requested_) continue;
    } else {
      WAVEHDR* header = queue_.front();
      // With 4-byte frames, a 4096-byte buffer holding 3528 bytes has room for 1024 - 882 = 142
      // frames, so the read asks for 142 rather than a full chunk.
      ULONGLONG room = format_.BytesToFrames(header->dwBufferLength) - format_.BytesToFrames(header->dwBytesRecorded);
      // A buffer with no room for a frame, such as one of length 0, goes back at once; it would
      // otherwise block the queue with empty reads.
      if (room == 0) {
        ReturnLocked(header, &done);
        queue_.pop_front();
        continue;
      }
      frames = static_cast<UINT>(std::min<ULONGLONG>(frames, room));
    }
    // Noted before unlocking, so that a stop or reset during the read shows as a difference
    // afterwards.
    ULONGLONG generation = generation_;
    lock.unlock();
    UINT got = 0;
    MMRESULT result = pcm_->Read(staging_.data(), frames, &got);
    lock.lock();
    if (result != MMSYSERR_NOERROR) {
      // The device has gone: the owner gets its buffers back, and its next call fails.
      lost_ = true;
      for (WAVEHDR* header : queue_) ReturnLocked(header, &done);
      queue_.clear();
      // The next pass announces the returned headers. The thread then stays, answering requests
      // without touching the stream, until it is told to quit.
      continue;
    }
    if (generation != generation_) continue;
    captured_ += got;
    // Without a queued buffer the frames are lost, as on the platform.
    if (queue_.empty() || got == 0) continue;
    WAVEHDR* header = queue_.front();
    std::memcpy(header->lpData + header->dwBytesRecorded, staging_.data(), format_.FramesToBytes(got));
    header->dwBytesRecorded += static_cast<DWORD>(format_.FramesToBytes(got));
    // Measured in frames like room above, so a full header leaves here without waiting for another
    // pass.
    if (format_.BytesToFrames(header->dwBytesRecorded) == format_.BytesToFrames(header->dwBufferLength)) {
      ReturnLocked(header, &done);
      queue_.pop_front();
    }
  }
}

}  // namespace vs::audio
