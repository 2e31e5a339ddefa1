/*
 * Moves a reader's data downstream. SetState begins the source and starts the worker; each idle
 * message then runs Tick, which fills the one packet, delivers it and empties it once taken.
 * ReadPacket fills a caller's packet from the same source without the worker. lock_ covers the
 * fills and the seek bookkeeping, but Tick releases it while delivering, so a seek can come in
 * between and shows as a changed seeks_. Create must come first, since SetOwner, SetState and Tick
 * use base_ and worker_ unchecked.
 */
#include "modules/skeleton/packet_pump.h"

#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "modules/skeleton/stream_parts.h"

bool ReaderPump::Create(IStreamNode* outer, IOutputFormatList* formats) {
  bool takesList = false;
  base_ = CreateBaseStream(outer, kPinOutput, formats, &takesList);
  worker_ = CreateWorker(this);
  return takesList;
}

HRESULT ReaderPump::SetOwner(IStreamObject* owner) {
  return SetWorkerOwner(*base_.Get(), *worker_.Get(), owner);
}

HRESULT ReaderPump::SetState(IStreamPin* pin, LONG state, const StreamFormat* format) {
  const LONG previous = base_->GetState(pin);
  if (previous == state) return S_OK;
  try {
    if (state == kStreamClose) {
      // Stopped before lock_ is taken, because a Tick in progress needs that lock to finish. Only
      // afterwards may packet_ go: the worker reads it without the lock.
      worker_->Stop();
      {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        running_ = false;
        source_.EndReading(kStreamClose);
        packet_.Reset();
      }
      return base_->SetState(pin, kStreamClose);
    }
    const HRESULT recorded = base_->SetState(pin, state);
    if (FAILED(recorded)) return recorded;
    // With no source attached the new state is still recorded, and that counts as success.
    if (!source_.HasSource()) return S_OK;
    if (state == kStreamRun) {
      if (source_.IsReading()) return S_OK;
      StreamRef<IAudioPacket> packet;
      HRESULT begun = CreateSizedPacket(format, source_.RunningPacketSize(), &packet);
      if (SUCCEEDED(begun)) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        packet_ = packet;
        // A seek left from the last run must not empty what BeginReading may put into the new
        // packet.
        discard_ = false;
        // Caught here and not by the outer handler, so that a raised failure also drops the packet
        // and restores the state.
        try {
          begun = source_.BeginReading(*packet_.Get());
        } catch (const CVsSSException& failure) {
          begun = failure.Code();
        }
        if (FAILED(begun)) packet_.Reset();
      }
      if (FAILED(begun)) {
        // Not running after all: the state goes back.
        base_->SetState(pin, previous);
        return begun;
      }
      // The last run may have ended its stream and left the worker at kWorkerNoIdle.
      worker_->SetIdlePeriod(0);
      // Set before Start: a Seeked() during the worker's first turn must already find it true, or
      // the packet would not be discarded.
      running_ = true;
      if (FAILED(worker_->Start(0, 0))) running_ = false;
    } else if (state == kStreamStop) {
      if (source_.IsReading()) {
        worker_->Stop();
        std::lock_guard<std::recursive_mutex> hold(lock_);
        running_ = false;
        source_.EndReading(kStreamStop);
        packet_.Reset();
      }
    }
    return S_OK;
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
}

HRESULT ReaderPump::ReadPacket(IAudioPacket* packet) {
  if (!packet) return E_POINTER;
  StreamPosition capacity = MakeStreamPosition(kUnitBytes);
  packet->GetCapacity(&capacity);
  // A packet the reader can't fill whole is refused, never cut.
  if (capacity.value < 0 || capacity.value > 0xFFFFFFFFll) return E_INVALIDARG;
  try {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    source_.BeforeSyncRead();
    DWORD produced = 0;
    int64_t first = 0;
    const HRESULT filled =
        source_.Fill(static_cast<BYTE*>(packet->GetData()), static_cast<DWORD>(capacity.value), &produced, &first);
    if (FAILED(filled)) return filled;
    const StreamPosition start = MakeStreamPosition(kUnitFrames, first);
    packet->SetStartPosition(&start);
    const StreamPosition length = MakeStreamPosition(kUnitBytes, produced);
    packet->SetLength(&length);
    // Only an empty fill marks the end: 0 bytes sets the flag, while 100 bytes into a packet of
    // 4096 is an ordinary short packet.
    packet->SetEndOfStream(produced == 0 ? 1 : 0);
    return S_OK;
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
}

void ReaderPump::Seeked() {
  ++seeks_;
  if (running_ && packet_) {
    // The packet belongs to the worker's thread: the next tick empties it.
    discard_ = true;
    // After the end of the stream the worker gets no idle ticks, so a seek back has to restore the
    // period and post a message itself.
    worker_->SetIdlePeriod(0);
    worker_->Post(kWorkerIdle, 0, 0);
  }
}

LONG ReaderPump::OnWorkerMessage(DWORD code, LONG, LONG) {
  if (code != kWorkerIdle || !packet_) return 0;
  return Tick();
}

LONG ReaderPump::Tick() {
  IAudioPacket& packet = *packet_.Get();
  uint64_t generation = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (discard_) {
      const StreamPosition empty = MakeStreamPosition(kUnitBytes, 0);
      packet.SetLength(&empty);
      packet.SetEndOfStream(0);
      discard_ = false;
    }
    StreamPosition length = MakeStreamPosition(kUnitBytes);
    packet.GetLength(&length);
    // A packet that was not taken still has its bytes and skips the fill, so it is offered again
    // unchanged.
    if (length.value == 0) {
      StreamPosition capacity = MakeStreamPosition(kUnitBytes);
      packet.GetCapacity(&capacity);
      if (capacity.value < 0 || capacity.value > 0xFFFFFFFFll) return E_INVALIDARG;
      DWORD produced = 0;
      int64_t first = 0;
      try {
        const HRESULT filled =
            source_.Fill(static_cast<BYTE*>(packet.GetData()), static_cast<DWORD>(capacity.value), &produced, &first);
        if (FAILED(filled)) return filled;
      } catch (const CVsSSException& failure) {
        return failure.Code();
      }
      const StreamPosition start = MakeStreamPosition(kUnitFrames, first);
      packet.SetStartPosition(&start);
      const StreamPosition bytes = MakeStreamPosition(kUnitBytes, produced);
      packet.SetLength(&bytes);
      packet.SetEndOfStream(produced == 0 ? 1 : 0);
    }
    // Read under the same lock as the fill. If it is 7 here and a seek during delivery makes
    // seeks_ 8, the packet is not reported as taken.
    generation = seeks_;
  }

  // The reader's own lock is not held across the delivery, so that the streams below may take
  // their locks in any order against calls that reach the reader from above.
  StreamRef<IStreamRunLock> runLock = QueryStream<IStreamRunLock>(base_->GetOwner(), kInterfaceRunLock);
  // Anything but S_OK, S_FALSE included, counts as not locked; the filled packet waits for the
  // next tick.
  if (!runLock || runLock->Lock(0) != S_OK) return 0;
  const HRESULT delivered = base_->Deliver(nullptr, &packet);
  LONG result = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (delivered == VLS_E_NOT_TAKEN) {
      // An end packet from Fill has length 0, so the next tick asks the source again and sets the
      // flag anew if nothing comes.
      if (packet.IsEndOfStream()) packet.SetEndOfStream(0);
    } else if (FAILED(delivered)) {
      result = delivered;
    } else if (generation == seeks_) {
      StreamPosition bytes = MakeStreamPosition(kUnitBytes);
      packet.GetLength(&bytes);
      source_.Taken(bytes.value);
      const StreamPosition empty = MakeStreamPosition(kUnitBytes, 0);
      packet.SetLength(&empty);
      // Idle ticks pause here until Seeked() or a new run sets the period back to 0.
      if (packet.IsEndOfStream()) worker_->SetIdlePeriod(kWorkerNoIdle);
    }
  }
  runLock->Unlock();
  return result;
}
