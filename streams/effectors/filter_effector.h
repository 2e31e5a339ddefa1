// The frame of the effectors that filter the samples and keep the format (equalizer, hiss and hum):
// the effector lock around state changes and deliveries, the engine lock around parameter changes
// and the engine's work, the enabled switch, the format taken at each start, and the packet that
// carries the filtered copy of each incoming packet.
#pragma once

#include <atomic>
#include <mutex>

#include "common/wave/wave_format.h"
#include "common/wave/stream_format_block.h"
#include "streams/effectors/effector_base.h"

class FilterEffector : public EffectorBase {
 public:
  HRESULT SetState(IStreamPin* pin, LONG state) override;
  HRESULT Deliver(IStreamPin* pin, IAudioPacket* packet) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;

  LONG Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabledFlag(LONG enabled) { enabled_.store(enabled, std::memory_order_relaxed); }

 protected:
  FilterEffector(StreamId classId, StreamId controlId) : EffectorBase(classId, controlId) {}
  ~FilterEffector() override;

  // Under both locks: the engine takes the format (and clears its memory).
  virtual void Configure(const WaveFormat& format) = 0;
  // Under both locks, with frames > 0: filters the copy in place.
  virtual void Filter(IAudioPacket* packet, void* data, DWORD frames) = 0;

  std::recursive_mutex effectorLock_;
  std::mutex engineLock_;
  StreamFormatBlock current_;
  WaveFormat wave_;

 private:
  std::atomic<LONG> enabled_{0};
  IAudioPacket* output_ = nullptr;
};
