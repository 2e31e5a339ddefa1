// One tick of a reader's worker: the reader's packet, filled when it is empty, offered to the next
// stream through the chain owner's run lock and emptied once taken.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "common/stream/audio_packet.h"
#include "common/stream/stream_node.h"
#include "common/stream/stream_worker.h"

// What the pump shares with its reader, guarded by the reader's lock.
struct PacketPumpState {
  std::recursive_mutex& lock;
  bool& discard;         // set by a seek: the held packet is emptied at the next tick
  const uint64_t& seeks; // counts seeks, so that a delivery knows it was overtaken
};

// Produces up to `capacity` bytes into `data`: their count into *produced and the first frame's
// position into *start. May raise CVsSSException. Runs under the lock.
using PacketFill = std::function<HRESULT(BYTE* data, DWORD capacity, DWORD* produced, int64_t* start)>;
// The packet of `bytes` went downstream and no seek overtook it. Runs under the lock.
using PacketTaken = std::function<void(int64_t bytes)>;

// 0, or the failure of the fill or of the delivery. Without the owner's run lock nobody takes the
// packet and the tick does nothing; a receiver that did not take it is offered it again.
LONG PumpPacket(IAudioPacket& packet, IBaseStream& base, IStreamWorker& worker, const PacketPumpState& state,
                const PacketFill& fill, const PacketTaken& taken);

// A reader's SetOwner: the base stream takes the owner, and the reader's worker reports to the
// owner's worker instead of the previous owner's. 0.
HRESULT SetReaderOwner(IBaseStream& base, IStreamWorker& worker, IStreamObject* owner);
