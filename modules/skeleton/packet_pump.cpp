#include "modules/skeleton/packet_pump.h"

#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "modules/skeleton/stream_ref.h"

LONG PumpPacket(IAudioPacket& packet, IBaseStream& base, IStreamWorker& worker, const PacketPumpState& state,
                const PacketFill& fill, const PacketTaken& taken) {
  uint64_t generation = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    if (state.discard) {
      const StreamPosition empty = MakeStreamPosition(kUnitBytes, 0);
      packet.SetLength(&empty);
      packet.SetEndOfStream(0);
      state.discard = false;
    }
    StreamPosition length = MakeStreamPosition(kUnitBytes);
    packet.GetLength(&length);
    if (length.value == 0) {
      StreamPosition capacity = MakeStreamPosition(kUnitBytes);
      packet.GetCapacity(&capacity);
      if (capacity.value < 0 || capacity.value > 0xFFFFFFFFll) return E_INVALIDARG;
      DWORD produced = 0;
      int64_t first = 0;
      try {
        const HRESULT filled =
            fill(static_cast<BYTE*>(packet.GetData()), static_cast<DWORD>(capacity.value), &produced, &first);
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
    generation = state.seeks;
  }

  // The reader's own lock is not held across the delivery, so that the streams below may take
  // their locks in any order against calls that reach the reader from above.
  StreamRef<IStreamRunLock> runLock = QueryStream<IStreamRunLock>(base.GetOwner(), kInterfaceRunLock);
  if (!runLock || runLock->Lock(0) != S_OK) return 0;
  const HRESULT delivered = base.Deliver(nullptr, &packet);
  LONG result = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    if (delivered == VLS_E_NOT_TAKEN) {
      if (packet.IsEndOfStream()) packet.SetEndOfStream(0);
    } else if (FAILED(delivered)) {
      result = delivered;
    } else if (generation == state.seeks) {
      StreamPosition bytes = MakeStreamPosition(kUnitBytes);
      packet.GetLength(&bytes);
      taken(bytes.value);
      const StreamPosition empty = MakeStreamPosition(kUnitBytes, 0);
      packet.SetLength(&empty);
      if (packet.IsEndOfStream()) worker.SetIdlePeriod(kWorkerNoIdle);
    }
  }
  runLock->Unlock();
  return result;
}

HRESULT SetReaderOwner(IBaseStream& base, IStreamWorker& worker, IStreamObject* owner) {
  IStreamObject* previous = base.GetOwner();
  if (previous == owner) return S_OK;
  base.SetOwner(owner);
  if (owner) {
    if (StreamRef<IStreamWorker> target = QueryStream<IStreamWorker>(owner, kClassWorker)) {
      worker.AddWorkerTarget(target.Get());
    }
  } else if (StreamRef<IStreamWorker> target = QueryStream<IStreamWorker>(previous, kClassWorker)) {
    worker.RemoveWorkerTarget(target.Get());
  }
  return S_OK;
}
