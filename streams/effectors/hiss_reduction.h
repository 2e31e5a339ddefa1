// Hiss noise reduction "VNNRHIS ": a Butterworth low-pass whose cut-off one level sets, over every
// packet, format unchanged. Built disabled.
#pragma once

#include "common/dsp/hiss_filter.h"
#include "streams/effectors/effector_controls.h"
#include "streams/effectors/filter_effector.h"

// Joins the filter frame to the level control. The level lives twice: as given in level_, for
// lock-free reading, and scaled inside engine_, which SetLevel changes under the engine lock
// because a delivery may be using it.
class HissReductionEffector final : public FilterEffector, public IHissReductionControl {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  HissReductionEffector() : FilterEffector(kClassHissReduction, kInterfaceHissControl) {}
  HRESULT Init() { return Construct(); }

  VS_EFFECTOR_OBJECT_OPERATIONS

  HRESULT SetLevel(LONG level) override;
  LONG GetLevel() override { return level_.load(std::memory_order_relaxed); }
  HRESULT SetEnabled(LONG enabled) override {
    SetEnabledFlag(enabled);
    return S_OK;
  }
  LONG GetEnabled() override { return Enabled(); }

  const HissFilter& Engine() const { return engine_; }

 protected:
  IStreamObject* Secondary() override { return static_cast<IHissReductionControl*>(this); }
  // Runs at each start under both locks; the reset follows the format so that the filter begins
  // without samples of the previous run.
  void Configure(const WaveFormat& format) override {
    engine_.SetFormat(&format);
    engine_.Reset();
  }
  void Filter(IAudioPacket*, void* data, DWORD frames) override { engine_.Process(data, frames); }

 private:
  // As given, before scaling and limiting; 0 until SetLevel is called.
  std::atomic<LONG> level_{0};
  HissFilter engine_;
};
