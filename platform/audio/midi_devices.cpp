/*
 * Runs open MIDI outputs and inputs on top of back-end ports and reports their events through the
 * owner's callback. An output checks and sends in the caller's thread; an input receives on its
 * port's thread and returns long data in buffers the owner queued. The queue, flags and running
 * status sit behind a mutex per device, released before notifying so that a callback calling back
 * into the device does not block on it. Begin comes before other traffic because notifications
 * carry the handle it stores, and an input needs a successful Open before it is started, stopped
 * or closed.
 */
#include "audio/midi_devices.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vs::audio {

MidiOutDevice::MidiOutDevice(std::unique_ptr<MidiOutPort> port, const WaveCallback& callback)
    : port_(std::move(port)), callback_(callback) {}

void MidiOutDevice::Begin(HANDLE self) {
  self_ = self;
  callback_.Notify(self_, MM_MOM_OPEN, 0);
}

MMRESULT MidiOutDevice::Short(DWORD message) {
  std::lock_guard lock(mutex_);
  BYTE bytes[3] = {static_cast<BYTE>(message), static_cast<BYTE>(message >> 8), static_cast<BYTE>(message >> 16)};
  size_t length = MidiMessageLength(bytes[0]);
  if (length == 0) {
    // Running status: the data bytes continue the last channel message.
    if (bytes[0] >= 0x80 || runningStatus_ == 0) return MMSYSERR_INVALPARAM;
    // Moved from the top down so that no data byte is overwritten: with 0x90 remembered, message
    // 0x403C becomes 90 3C 40.
    bytes[2] = bytes[1];
    bytes[1] = bytes[0];
    bytes[0] = runningStatus_;
    length = MidiMessageLength(runningStatus_);
  }
  if (bytes[0] < 0xF0) runningStatus_ = bytes[0];
  return port_->Send(bytes, length);
}

MMRESULT MidiOutDevice::Long(MIDIHDR* header) {
  MMRESULT result;
  {
    std::lock_guard lock(mutex_);
    if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    // MHDR_DONE comes back only after a successful send; on failure the owner gets the error code
    // and no callback.
    header->dwFlags &= ~MHDR_DONE;
    result = port_->Send(reinterpret_cast<const BYTE*>(header->lpData), header->dwBufferLength);
    if (result != MMSYSERR_NOERROR) return result;
    header->dwFlags |= MHDR_DONE;
  }
  callback_.Notify(self_, MM_MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
  return MMSYSERR_NOERROR;
}

MMRESULT MidiOutDevice::Reset() {
  std::lock_guard lock(mutex_);
  // All notes off on every channel.
  for (BYTE channel = 0; channel < 16; ++channel) {
    BYTE bytes[3] = {static_cast<BYTE>(0xB0 | channel), 123, 0};
    if (MMRESULT result = port_->Send(bytes, 3)) return result;
  }
  runningStatus_ = 0;
  return MMSYSERR_NOERROR;
}

void MidiOutDevice::Close() {
  {
    std::lock_guard lock(mutex_);
    port_.reset();
  }
  callback_.Notify(self_, MM_MOM_CLOSE, 0);
}

MidiInDevice::MidiInDevice(const WaveCallback& callback) : callback_(callback) {}

MidiInDevice::~MidiInDevice() {
  // Members are destroyed in reverse order, so the mutex and queue go before port_. Delivery has
  // to end here, while they still exist.
  if (port_) port_->Stop();
}

MMRESULT MidiInDevice::Open(const std::string& name) { return OpenMidiIn(name, this, &port_); }

void MidiInDevice::Begin(HANDLE self) {
  self_ = self;
  callback_.Notify(self_, MM_MIM_OPEN, 0);
}

MMRESULT MidiInDevice::Add(MIDIHDR* header) {
  std::lock_guard lock(mutex_);
  if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  queue_.push_back(header);
  return MMSYSERR_NOERROR;
}

MMRESULT MidiInDevice::Start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return MMSYSERR_NOERROR;
    // Set before the port starts, because the receiving methods drop whatever arrives while it is
    // false.
    started_ = true;
    startedAt_ = std::chrono::steady_clock::now();
  }
  return port_->Start();
}

MMRESULT MidiInDevice::Stop() {
  // Not under the lock: the port's delivery takes it.
  MMRESULT result = port_->Stop();
  std::lock_guard lock(mutex_);
  started_ = false;
  return result;
}

MMRESULT MidiInDevice::Reset() {
  // Stopping first keeps deliveries from taking buffers meanwhile. The buffers still queued go
  // back in order, with the zero dwBytesRecorded that Add gave them.
  MMRESULT result = Stop();
  std::vector<MIDIHDR*> done;
  {
    std::lock_guard lock(mutex_);
    for (MIDIHDR* header : queue_) {
      header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
      done.push_back(header);
    }
    queue_.clear();
  }
  for (MIDIHDR* header : done) callback_.Notify(self_, MM_MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header));
  return result;
}

MMRESULT MidiInDevice::Close() {
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) return MIDIERR_STILLPLAYING;
  }
  port_->Stop();
  callback_.Notify(self_, MM_MIM_CLOSE, 0);
  return MMSYSERR_NOERROR;
}

// The caller holds mutex_, which guards startedAt_. The 32-bit count wraps after about 49.7 days.
DWORD MidiInDevice::MillisecondsLocked() const {
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt_).count());
}

void MidiInDevice::OnShortMessage(DWORD message) {
  DWORD time;
  {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    time = MillisecondsLocked();
  }
  callback_.Notify(self_, MM_MIM_DATA, message, time);
}

void MidiInDevice::OnLongMessage(const BYTE* bytes, size_t count) {
  MIDIHDR* header;
  DWORD time;
  {
    std::lock_guard lock(mutex_);
    // Without a queued buffer the message is lost, as on the platform.
    if (!started_ || queue_.empty()) return;
    // One message uses one buffer, the oldest. 300 bytes arriving for a 256-byte buffer record
    // 256. The header leaves the queue before the callback, so the owner can add it again from
    // there.
    header = queue_.front();
    queue_.pop_front();
    DWORD taken = static_cast<DWORD>(std::min<size_t>(count, header->dwBufferLength));
    std::memcpy(header->lpData, bytes, taken);
    header->dwBytesRecorded = taken;
    header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    time = MillisecondsLocked();
  }
  callback_.Notify(self_, MM_MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header), time);
}

}  // namespace vs::audio
