/*
 * Feeds packets through the crackle engine and sends the repaired frames on in a packet of its
 * own. A change from stop to run takes over the pin's output format and sets up the engine;
 * Deliver then tracks in held_ the frames the engine keeps back, which gives the start position of
 * what comes out. effectorLock_ covers the streaming state and engineLock_ the engine, taken in
 * that order where both are needed.
 */
#include "streams/effectors/crackle_reduction.h"

#include <algorithm>

HRESULT CrackleReductionEffector::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateEffector<CrackleReductionEffector>(kClassCrackleReduction, idLo, idHi, out);
}

CrackleReductionEffector::~CrackleReductionEffector() {
  if (output_) output_->Release();
}

HRESULT CrackleReductionEffector::SetLevel(LONG level) {
  std::lock_guard<std::mutex> engine(engineLock_);
  level_.store(level, std::memory_order_relaxed);
  // Level 0 gives 5, level 100 gives (4 + 50) * 0.1 = 5.4.
  engine_.SetSensitivity((level * 0.04 + 50) * 0.1);
  return S_OK;
}

HRESULT CrackleReductionEffector::SetState(IStreamPin* pin, LONG state) {
  if (Base()->GetState(pin) != kStreamStop || state != kStreamRun) return Base()->SetState(pin, state);
  HRESULT configured = S_OK;
  {
    std::lock_guard<std::recursive_mutex> effector(effectorLock_);
    current_.Assign(Base()->GetOutputFormat(pin));
    const StreamFormat* copy = current_.Get();
    wave_ = copy && copy->format ? WaveFormat::FromBytes(copy->format, copy->size) : WaveFormat();
    std::lock_guard<std::mutex> engine(engineLock_);
    configured = engine_.SetFormat(&wave_);
    configured_ = SUCCEEDED(configured);
    held_ = 0;
    DropPending();
  }
  // A format the engine can't analyse (no channels, too low a rate) passes through unrepaired.
  (void)configured;
  return Base()->SetState(pin, kStreamRun);
}

HRESULT CrackleReductionEffector::SetPosition(IStreamPin* pin, StreamPosition* position) {
  {
    // Held blocks and a refused output belong to the old position.
    std::lock_guard<std::recursive_mutex> effector(effectorLock_);
    DropPending();
    if (configured_) {
      std::lock_guard<std::mutex> engine(engineLock_);
      engine_.SetFormat(&wave_);
      held_ = 0;
    }
  }
  return Base()->SetPosition(pin, position);
}

HRESULT CrackleReductionEffector::Deliver(IStreamPin* pin, IAudioPacket* packet) {
  std::lock_guard<std::recursive_mutex> effector(effectorLock_);
  HRESULT result = S_OK;
  // After a refusal the sender offers the same packet again, and the engine already has its
  // frames; going on would process them twice.
  if (OfferAgain(pin, &result)) return result;
  if (!enabled_.load(std::memory_order_relaxed) || !configured_ || !packet) return Base()->Deliver(pin, packet);
  const DWORD block = engine_.BlockFrames();
  const DWORD blockAlign = std::max<DWORD>(wave_.BlockAlign(), 1);
  const DWORD inputCapacity = CapacityBytes(packet);
  // One call gives out up to the input frames plus a block, and the end of the stream two more.
  const uint64_t needed = std::max<uint64_t>(2ull * inputCapacity,
                                             (static_cast<uint64_t>(inputCapacity) / blockAlign + 3ull * block) * blockAlign);
  // For 19200 input bytes, 4-byte frames and a 2400-frame block, 2 * 19200 = 38400 stands against
  // (4800 + 7200) * 4 = 48000, so 48000 is asked for. The cap keeps the size within a positive
  // 32-bit value.
  result = EnsurePacket(&output_, current_.Get(), static_cast<DWORD>(std::min<uint64_t>(needed, 0x7FFFFFFF)));
  if (FAILED(result)) return result;
  StreamPosition inputStart{kUnitFrames, 0};
  packet->GetStartPosition(&inputStart);
  const DWORD frames = Frames(packet);
  DWORD produced = 0;
  // Read before Process and Flush change held_: with input starting at frame 9600 and 2400 frames
  // held, the output starts at 7200.
  const DWORD heldBefore = held_;
  {
    std::lock_guard<std::mutex> engine(engineLock_);
    BYTE* out = static_cast<BYTE*>(output_->GetData());
    if (frames > 0 && packet->GetData()) {
      result = engine_.Process(packet->GetData(), frames, out, &produced);
      // With 2400 held, 4800 frames in and 4800 out, 2400 stay held.
      held_ = held_ + frames - produced;
    }
    if (packet->IsEndOfStream()) {
      DWORD tail = 0;
      const HRESULT flushed = engine_.Flush(out + static_cast<size_t>(produced) * blockAlign, &tail);
      if (FAILED(flushed)) result = flushed;
      produced += tail;
      held_ = 0;
    }
  }
  if (FAILED(result)) return result;
  const StreamPosition length{kUnitFrames, produced};
  // A call that finishes no frames still sends an empty packet on, which at the end of the stream
  // carries the end flag.
  output_->SetLength(&length);
  // The output starts where the held frames began in the input.
  const StreamPosition start{kUnitFrames, std::max<int64_t>(0, inputStart.value - heldBefore)};
  output_->SetStartPosition(&start);
  output_->SetEndOfStream(packet->IsEndOfStream());
  return Pass(pin, output_);
}
