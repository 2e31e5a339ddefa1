// Crackle noise reduction "VNNRCKL ": clicks are found and rebuilt block by block, so the output
// lags the input by one 50 ms block and goes out in a packet of the effector's own. At the end of
// the stream the end packet carries what is still held. Built disabled.
#pragma once

#include <atomic>
#include <mutex>

#include "common/dsp/crackle_engine.h"
#include "common/wave/stream_format_block.h"
#include "streams/effectors/effector_base.h"
#include "streams/effectors/effector_controls.h"

class CrackleReductionEffector final : public EffectorBase, public ICrackleReductionControl {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  CrackleReductionEffector() : EffectorBase(kClassCrackleReduction, kInterfaceCrackleControl) {}
  HRESULT Init() { return Construct(); }

  VS_EFFECTOR_OBJECT_OPERATIONS

  HRESULT SetState(IStreamPin* pin, LONG state) override;
  HRESULT Deliver(IStreamPin* pin, IAudioPacket* packet) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;

  HRESULT SetLevel(LONG level) override;
  LONG GetLevel() override { return level_.load(std::memory_order_relaxed); }
  HRESULT SetEnabled(LONG enabled) override {
    enabled_.store(enabled, std::memory_order_relaxed);
    return S_OK;
  }
  LONG GetEnabled() override { return enabled_.load(std::memory_order_relaxed); }

  const CrackleEngine& Engine() const { return engine_; }

 protected:
  ~CrackleReductionEffector() override;
  IStreamObject* Secondary() override { return static_cast<ICrackleReductionControl*>(this); }

 private:
  // Frames taken in and not yet given out.
  DWORD HeldFrames() const { return held_; }

  std::recursive_mutex effectorLock_;
  std::mutex engineLock_;
  StreamFormatBlock current_;
  WaveFormat wave_;
  std::atomic<LONG> enabled_{0};
  std::atomic<LONG> level_{0};
  CrackleEngine engine_;
  bool configured_ = false;
  DWORD held_ = 0;
  IAudioPacket* output_ = nullptr;
};
