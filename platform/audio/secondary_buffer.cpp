/*
 * Plays a block of memory through a PCM stream, with one feeding thread per buffer. Callers write
 * straight into the memory between Lock and Unlock, while Run copies it chunk by chunk into a
 * staging area and hands that to the stream. One mutex guards the play state, and Run releases it
 * around stream calls that write or drop. Positions are unrolled frame counts: base_ is where the
 * stream started, pcmWritten_ what it has taken since, and the stream's delay gives what was
 * heard. Stop and SetCurrentPosition post a numbered request and wait until Run has applied it.
 */
#include "audio/secondary_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "kernel/handles.h"
#include "kernel/sync.h"

namespace vs::audio {
namespace {

// The stream runs about 40 ms ahead of the play cursor (never more than a quarter of the buffer), so
// that a half refilled when the cursor enters the other half is fed in time, and data written just
// behind the write cursor is heard.
PcmBuffering SecondaryBuffering(const PcmFormat& format, LONGLONG frames) {
  PcmBuffering buffering;
  buffering.periodFrames = std::max<UINT>(16, format.rate / 100);
  // The quarter is raised to at least one period, so a tiny buffer still gets a usable stream. For
  // 4410 frames at 44100 Hz the period is 441 and the quarter 1102, which is below four periods
  // (1764), so the stream holds 1102 frames.
  LONGLONG quarter = std::max<LONGLONG>(buffering.periodFrames, frames / 4);
  buffering.bufferFrames = static_cast<UINT>(std::min<LONGLONG>(buffering.periodFrames * 4LL, quarter));
  buffering.periodFrames = std::min(buffering.periodFrames, buffering.bufferFrames);
  return buffering;
}

}  // namespace

HRESULT SecondaryBuffer::OpenResult(MMRESULT result) {
  switch (result) {
    case MMSYSERR_NOERROR: return DS_OK;
    case WAVERR_BADFORMAT: return DSERR_BADFORMAT;
    case MMSYSERR_ALLOCATED: return DSERR_ALLOCATED;
    case MMSYSERR_BADDEVICEID:
    case MMSYSERR_NODRIVER: return DSERR_NODRIVER;
    case MMSYSERR_NOMEM: return DSERR_OUTOFMEMORY;
    default: return DSERR_GENERIC;
  }
}

// The description is checked before the device is opened, and *buffer is set only on success. The
// new object starts its own feeding thread, so nothing more has to be set up before Play.
HRESULT SecondaryBuffer::Create(const std::string& device, const DSBUFFERDESC& desc, IDirectSoundBuffer** buffer) {
  PcmFormat format;
  if (!desc.lpwfxFormat) return DSERR_INVALIDPARAM;
  if (ParseWaveFormat(desc.lpwfxFormat, &format) != MMSYSERR_NOERROR) return DSERR_BADFORMAT;
  // The last test guarantees at least one whole frame. frames_ is the divisor in the position
  // arithmetic and must not be zero.
  if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX ||
      desc.dwBufferBytes < format.blockAlign) {
    return DSERR_INVALIDPARAM;
  }
  const BYTE* raw = reinterpret_cast<const BYTE*>(desc.lpwfxFormat);
  // For plain PCM cbSize is ignored and just the fixed structure is kept. Other tags keep their
  // extra bytes too, so GetFormat can return the whole description.
  size_t formatSize = desc.lpwfxFormat->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX)
                                                                      : sizeof(WAVEFORMATEX) + desc.lpwfxFormat->cbSize;
  std::unique_ptr<PcmStream> pcm;
  // The division drops a partial frame at the end: those bytes count in the buffer's size but are
  // not played.
  LONGLONG frames = desc.dwBufferBytes / format.blockAlign;
  if (HRESULT hr = OpenResult(OpenPcm(device, PcmDirection::Playback, format, SecondaryBuffering(format, frames), &pcm));
      FAILED(hr)) {
    return hr;
  }
  try {
    *buffer = new SecondaryBuffer(device, desc, format, std::vector<BYTE>(raw, raw + formatSize), std::move(pcm));
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}

// The memory starts as silence, which is 0x80 for unsigned 8-bit samples and 0 for the wider ones.
SecondaryBuffer::SecondaryBuffer(std::string device, const DSBUFFERDESC& desc, const PcmFormat& format,
                                 std::vector<BYTE> formatBytes, std::unique_ptr<PcmStream> pcm)
    : device_(std::move(device)),
      flags_(desc.dwFlags),
      format_(format),
      formatBytes_(std::move(formatBytes)),
      frames_(desc.dwBufferBytes / format.blockAlign),
      memory_(desc.dwBufferBytes, format.containerBytes == 1 ? 0x80 : 0),
      pcm_(std::move(pcm)) {
  // One chunk is 10 ms, but at least 16 frames: 441 frames at 44100 Hz, or 1764 bytes at 4 bytes a
  // frame. Run derives its chunk length from this size.
  staging_.resize(static_cast<size_t>(std::max<UINT>(16, format_.rate / 100)) * format_.blockAlign);
  // The thread uses the other members at once, so it is started last, when they are all built.
  thread_ = std::thread(&SecondaryBuffer::Run, this);
}

SecondaryBuffer::~SecondaryBuffer() {
  {
    // quit_ is set under the lock so that Run cannot test it, miss the change and then sleep
    // through the wakeup.
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  // The members are destroyed after this body, so the thread must have ended first. A Write in
  // progress has to return before it does.
  thread_.join();
}

// Both interfaces derive from IUnknown, so that request is answered through IDirectSoundBuffer,
// which gives one stable identity pointer. The notify interface is offered only if the buffer was
// created with the matching flag.
HRESULT SecondaryBuffer::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
    *object = static_cast<IDirectSoundBuffer*>(this);
  } else if (riid == IID_IDirectSoundNotify && (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY)) {
    *object = static_cast<IDirectSoundNotify*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG SecondaryBuffer::Release() {
  ULONG count = refs_.Drop();
  if (count == 0) delete this;
  return count;
}

HRESULT SecondaryBuffer::GetCaps(LPDSBCAPS caps) {
  if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
  caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
  caps->dwBufferBytes = static_cast<DWORD>(memory_.size());
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

// Frames written less frames still queued have been heard. With base_ 100, 1323 written and a
// delay of 882, the cursor is at 541. If the delay cannot be read, everything written counts as
// heard.
LONGLONG SecondaryBuffer::PlayedLocked() {
  ULONGLONG delay = 0;
  if (lost_ || pcm_->Delay(&delay) != MMSYSERR_NOERROR) delay = 0;
  // Just after a restart the stream may still report what it held before.
  delay = std::min(delay, pcmWritten_);
  ULONGLONG heard = pcmWritten_ > delay ? pcmWritten_ - delay : 0;
  return base_ + static_cast<LONGLONG>(heard);
}

// The play cursor is what was heard and the write cursor the next frame to be fed. A chunk on its
// way to the stream is not counted until Write returns. Unrolled positions are folded back here:
// frame 5000 of 4410 is frame 590, or byte 2360 at 4 bytes a frame. While stopped, both are base_.
HRESULT SecondaryBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write) {
  if (!play && !write) return DSERR_INVALIDPARAM;
  std::lock_guard lock(mutex_);
  LONGLONG played = playing_ ? PlayedLocked() : base_;
  LONGLONG fed = playing_ ? FedLocked() : base_;
  if (play) *play = static_cast<DWORD>((played % frames_) * format_.blockAlign);
  if (write) *write = static_cast<DWORD>((fed % frames_) * format_.blockAlign);
  return DS_OK;
}

HRESULT SecondaryBuffer::GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) {
  if (!format && !written) return DSERR_INVALIDPARAM;
  // A null format asks just for the size needed.
  if (!format) {
    *written = static_cast<DWORD>(formatBytes_.size());
    return DS_OK;
  }
  if (size < formatBytes_.size()) return DSERR_INVALIDPARAM;
  std::memcpy(format, formatBytes_.data(), formatBytes_.size());
  if (written) *written = static_cast<DWORD>(formatBytes_.size());
  return DS_OK;
}

// SetVolume accepts no other level than full volume, so the answer is a constant. GetPan and
// GetFrequency work the same way.
HRESULT SecondaryBuffer::GetVolume(LPLONG volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  *volume = DSBVOLUME_MAX;
  return DS_OK;
}

HRESULT SecondaryBuffer::GetPan(LPLONG pan) {
  if (!pan) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  *pan = DSBPAN_CENTER;
  return DS_OK;
}

HRESULT SecondaryBuffer::GetFrequency(LPDWORD frequency) {
  if (!frequency) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  *frequency = format_.rate;
  return DS_OK;
}

// looping_ keeps its value after a stop, so the looping bit is reported only together with
// playing.
HRESULT SecondaryBuffer::GetStatus(LPDWORD status) {
  if (!status) return DSERR_INVALIDPARAM;
  std::lock_guard lock(mutex_);
  *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0) |
            (lost_ ? DSBSTATUS_BUFFERLOST : 0);
  return DS_OK;
}

HRESULT SecondaryBuffer::Initialize(IUnknown*, LPCDSBUFFERDESC) { return DSERR_ALREADYINITIALIZED; }

// The pointers lead directly into memory_, so there is no copy back in Unlock. A range that runs
// past the end is split in two, the second part starting at the buffer's first byte.
HRESULT SecondaryBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2,
                              LPDWORD bytes2, DWORD flags) {
  if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
  const DWORD size = static_cast<DWORD>(memory_.size());
  std::unique_lock lock(mutex_);
  if (lost_) return DSERR_BUFFERLOST;
  if (flags & DSBLOCK_FROMWRITECURSOR) {
    offset = static_cast<DWORD>(((playing_ ? FedLocked() : base_) % frames_) * format_.blockAlign);
  }
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  // With a size of 17640, offset 16000 and 4000 bytes, the first part has 1640 bytes and the
  // second 2360. A caller that passes no part2 gets just the first.
  DWORD first = std::min(bytes, size - offset);
  *part1 = memory_.data() + offset;
  *bytes1 = first;
  if (part2) *part2 = bytes > first ? memory_.data() : nullptr;
  if (bytes2) *bytes2 = part2 && bytes > first ? bytes - first : 0;
  return DS_OK;
}

HRESULT SecondaryBuffer::Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) {
  // A null part is accepted only with a zero length. No record of Lock calls is kept, so the
  // ranges are all that can be checked.
  auto inside = [this](LPVOID part, DWORD bytes) {
    if (!part) return bytes == 0;
    auto* p = static_cast<BYTE*>(part);
    return p >= memory_.data() && p + bytes <= memory_.data() + memory_.size();
  };
  if (!part1 || !inside(part1, bytes1) || !inside(part2, bytes2)) return DSERR_INVALIDPARAM;
  // Taking the lock publishes what was written to the feeding thread.
  std::lock_guard lock(mutex_);
  return DS_OK;
}

// On a buffer that is already playing this changes just the looping mode; the position stays. The
// priority is ignored.
HRESULT SecondaryBuffer::Play(DWORD reserved, DWORD priority, DWORD flags) {
  if (reserved != 0) return DSERR_INVALIDPARAM;
  std::lock_guard lock(mutex_);
  if (lost_) return DSERR_BUFFERLOST;
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  if (!playing_) {
    playing_ = true;
    // A position set inside a trailing partial frame gives base_ equal to frames_, which becomes 0
    // here.
    base_ %= frames_;
    pcmWritten_ = 0;
    // The offset the cursor starts at counts as passed.
    lastNotified_ = base_ - 1;
    wake_.notify_all();
  }
  return DS_OK;
}

// Must not be called from the feeding thread, which alone applies requests. The wait releases the
// mutex so that Run can drop the stream's contents. A later request may be applied in the same
// round, hence the comparison with >=.
void SecondaryBuffer::RestartAtLocked(std::unique_lock<std::mutex>& lock, LONGLONG frame) {
  base_ = frame;
  pcmWritten_ = 0;
  // Tells Run that a Write now in progress belongs to the old position and must not be added to
  // pcmWritten_.
  ++generation_;
  ULONGLONG request = ++requested_;
  wake_.notify_all();
  applied_.wait(lock, [&] { return appliedRequest_ >= request || quit_; });
}

HRESULT SecondaryBuffer::SetCurrentPosition(DWORD position) {
  if (position >= memory_.size()) return DSERR_INVALIDPARAM;
  std::unique_lock lock(mutex_);
  LONGLONG frame = position / format_.blockAlign;
  // Makes an event at the new frame due at the next look. It has to be set before the restart,
  // which gives up the lock while it waits. Positions round down to a frame: byte 10 at 4 bytes a
  // frame is frame 2.
  lastNotified_ = frame - 1;
  RestartAtLocked(lock, frame);
  return DS_OK;
}

HRESULT SecondaryBuffer::SetFormat(LPCWAVEFORMATEX) { return DSERR_INVALIDCALL; }

// The capability is tested first, then the range. A valid level below full volume is refused as
// unsupported, since the samples are played unscaled.
HRESULT SecondaryBuffer::SetVolume(LONG volume) {
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  return volume == DSBVOLUME_MAX ? DS_OK : DSERR_UNSUPPORTED;
}

HRESULT SecondaryBuffer::SetPan(LONG pan) {
  if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan < -10000 || pan > 10000) return DSERR_INVALIDPARAM;
  return pan == DSBPAN_CENTER ? DS_OK : DSERR_UNSUPPORTED;
}

HRESULT SecondaryBuffer::SetFrequency(DWORD frequency) {
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  // Zero asks for the buffer's own rate.
  return frequency == 0 || frequency == format_.rate ? DS_OK : DSERR_UNSUPPORTED;
}

HRESULT SecondaryBuffer::Stop() {
  std::unique_lock lock(mutex_);
  if (!playing_) return DS_OK;
  // The position must be read before the restart resets the counters. Frames queued but not heard
  // are thrown away and are fed again from memory at the next Play.
  LONGLONG played = PlayedLocked();
  playing_ = false;
  NotifyPassedLocked();
  NotifyStopLocked();
  RestartAtLocked(lock, played % frames_);
  return DS_OK;
}

// Opens a new stream and rewinds, but does not resume: playing_ was cleared when the device
// failed, so the caller has to call Play again. If opening fails the buffer stays lost and can be
// tried again. The sound memory is left as it was.
HRESULT SecondaryBuffer::Restore() {
  std::lock_guard lock(mutex_);
  if (!lost_) return DS_OK;
  std::unique_ptr<PcmStream> pcm;
  if (OpenPcm(device_, PcmDirection::Playback, format_, SecondaryBuffering(format_, frames_), &pcm) !=
      MMSYSERR_NOERROR) {
    return DSERR_BUFFERLOST;
  }
  // The feeding thread does not touch the stream while the buffer is lost.
  pcm_ = std::move(pcm);
  lost_ = false;
  base_ = 0;
  pcmWritten_ = 0;
  return DS_OK;
}

HRESULT SecondaryBuffer::SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) {
  if (count > 0 && !positions) return DSERR_INVALIDPARAM;
  // The list is built aside, so one bad entry leaves the current positions unchanged. A count of
  // zero clears them. Just the handle is stored, so the caller must keep the event open while it
  // is listed.
  std::vector<Notification> list;
  for (DWORD i = 0; i < count; ++i) {
    if (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= memory_.size()) return DSERR_INVALIDPARAM;
    auto object = kernel::HandleTable::Instance().Lookup(positions[i].hEventNotify);
    if (!object || object->Kind() != kernel::ObjectKind::Event) return DSERR_INVALIDPARAM;
    list.push_back(Notification{positions[i].dwOffset, positions[i].hEventNotify});
  }
  std::lock_guard lock(mutex_);
  if (playing_) return DSERR_INVALIDCALL;
  notifications_ = std::move(list);
  return DS_OK;
}

void SecondaryBuffer::NotifyPassedLocked() {
  LONGLONG played = PlayedLocked();
  if (played <= lastNotified_) return;
  for (const Notification& n : notifications_) {
    if (n.offset == DSBPN_OFFSETSTOP) continue;
    LONGLONG offset = n.offset / format_.blockAlign;
    // The first time the cursor is at this offset after the last look.
    LONGLONG next = lastNotified_ + 1;
    // Rounds up to the first loop in which the offset is not yet passed. With 4410 frames, offset
    // 2205 and a last look at 2300, loops is (2301 - 2205 + 4409) / 4410 = 1, so the offset is
    // next reached at 6615. Several passes between two looks set the event once.
    LONGLONG loops = next > offset ? (next - offset + frames_ - 1) / frames_ : 0;
    LONGLONG at = offset + loops * frames_;
    if (at <= played && (looping_ || at < frames_)) SetEvent(n.event);
  }
  lastNotified_ = played;
}

void SecondaryBuffer::NotifyStopLocked() {
  for (const Notification& n : notifications_) {
    if (n.offset == DSBPN_OFFSETSTOP) SetEvent(n.event);
  }
}

// Each round serves a restart request first, then sleeps if idle, then finishes a single play, and
// otherwise feeds one chunk. The state is read again after every wait or unlock, so spurious
// wakeups do no harm.
void SecondaryBuffer::Run() {
  std::unique_lock lock(mutex_);
  const UINT chunkFrames = static_cast<UINT>(staging_.size() / format_.blockAlign);
  while (!quit_) {
    if (appliedRequest_ != requested_) {
      // The number is saved before unlocking, so a request that arrives during Drop gets a round
      // of its own.
      ULONGLONG request = requested_;
      if (!lost_) {
        lock.unlock();
        pcm_->Drop();
        lock.lock();
      }
      appliedRequest_ = request;
      applied_.notify_all();
      continue;
    }
    if (!playing_ || lost_) {
      wake_.wait(lock);
      continue;
    }
    LONGLONG fed = FedLocked();
    if (!looping_ && fed >= frames_) {
      // Played once to the end: wait for the last frames to be heard, then stop at the start.
      pcm_->Start();
      NotifyPassedLocked();
      if (PlayedLocked() >= frames_) {
        playing_ = false;
        NotifyStopLocked();
        base_ = 0;
        pcmWritten_ = 0;
        continue;
      }
      // Nothing signals that the last frames were heard, so the position is polled; a request or
      // quit_ ends the wait early.
      wake_.wait_for(lock, std::chrono::milliseconds(2));
      continue;
    }
    LONGLONG at = fed % frames_;
    // A single play stops exactly at the end: with 4300 of 4410 frames fed, the last chunk is 110
    // frames.
    UINT frames = static_cast<UINT>(std::min<LONGLONG>(chunkFrames, looping_ ? chunkFrames : frames_ - fed));
    for (UINT copied = 0; copied < frames;) {
      // A chunk may cross the end of the memory: 441 frames from frame 4200 of 4410 are copied as
      // 210 and then 231 from the start. A looping buffer shorter than a chunk is repeated as
      // often as needed.
      UINT run = static_cast<UINT>(std::min<LONGLONG>(frames - copied, frames_ - at));
      std::memcpy(staging_.data() + format_.FramesToBytes(copied), memory_.data() + format_.FramesToBytes(at),
                  format_.FramesToBytes(run));
      copied += run;
      at = (at + run) % frames_;
    }
    ULONGLONG generation = generation_;
    lock.unlock();
    UINT taken = 0;
    // Done without the mutex, so callers can lock memory or ask for positions meanwhile. The
    // staging copy belongs to this thread. The stream may take fewer frames than offered; the rest
    // is copied again next round, because only the taken frames advance the position.
    MMRESULT result = pcm_->Write(staging_.data(), frames, &taken);
    lock.lock();
    if (result != MMSYSERR_NOERROR) {
      // The device has gone: the buffer is lost until restored.
      lost_ = true;
      playing_ = false;
      NotifyStopLocked();
      continue;
    }
    if (generation == generation_) pcmWritten_ += taken;
    NotifyPassedLocked();
  }
}

}  // namespace vs::audio
