/*
 * While enabled, copies each new packet into output_, filters the copy in place and sends it on;
 * the filter itself is left to the derived class through Configure and Filter. The format is taken
 * over when a pin goes from stop to run.
 */
#include "streams/effectors/filter_effector.h"

FilterEffector::~FilterEffector() {
  if (output_) output_->Release();
}

HRESULT FilterEffector::SetState(IStreamPin* pin, LONG state) {
  if (Base()->GetState(pin) != kStreamStop || state != kStreamRun) return Base()->SetState(pin, state);
  {
    std::lock_guard<std::recursive_mutex> effector(effectorLock_);
    const StreamFormat* format = Base()->GetOutputFormat(pin);
    current_.Assign(format);
    const StreamFormat* copy = current_.Get();
    wave_ = copy && copy->format ? WaveFormat::FromBytes(copy->format, copy->size) : WaveFormat();
    // Taken after effectorLock_, as in Deliver; the opposite order in one of them could deadlock.
    std::lock_guard<std::mutex> engine(engineLock_);
    Configure(wave_);
    DropPending();
  }
  const HRESULT result = Base()->SetState(pin, kStreamRun);
  return FAILED(result) ? result : S_OK;
}

HRESULT FilterEffector::SetPosition(IStreamPin* pin, StreamPosition* position) {
  {
    // What waited for the receiver belongs to the old position.
    std::lock_guard<std::recursive_mutex> effector(effectorLock_);
    DropPending();
  }
  return Base()->SetPosition(pin, position);
}

HRESULT FilterEffector::Deliver(IStreamPin* pin, IAudioPacket* packet) {
  std::lock_guard<std::recursive_mutex> effector(effectorLock_);
  HRESULT result = S_OK;
  if (OfferAgain(pin, &result)) return result;
  if (!Enabled() || !packet) return Base()->Deliver(pin, packet);
  // The incoming packet must stay unchanged, as the sender offers it again after a refusal, so the
  // work happens in output_.
  result = EnsurePacket(&output_, packet->GetFormat(), CapacityBytes(packet));
  if (FAILED(result)) return result;
  result = CopyPacket(packet, output_);
  if (FAILED(result)) return result;
  const DWORD frames = Frames(output_);
  // An empty packet skips the filter but is still passed on with its end flag.
  if (frames > 0) {
    std::lock_guard<std::mutex> engine(engineLock_);
    Filter(output_, output_->GetData(), frames);
  }
  return Pass(pin, output_);
}
