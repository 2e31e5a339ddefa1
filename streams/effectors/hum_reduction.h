// Hum noise reduction "VNNRHUM ": notches at the mains fundamental and its harmonics and a final
// low-pass section over every packet, format unchanged. Built disabled, at 60 Hz.
#pragma once

#include <atomic>

#include "common/dsp/hum_filter.h"
#include "streams/effectors/effector_controls.h"
#include "streams/effectors/filter_effector.h"

// Joins the filter frame to the hum control. Width, fundamental and detection reach engine_ under
// the engine lock, while the switches and the readable width are atomics that need no lock.
class HumReductionEffector final : public FilterEffector, public IHumReductionControl {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  HumReductionEffector() : FilterEffector(kClassHumReduction, kInterfaceHumControl) {}
  HRESULT Init() { return Construct(); }

  VS_EFFECTOR_OBJECT_OPERATIONS

  HRESULT SetWidth(LONG width) override;
  LONG GetWidth() override { return width_.load(std::memory_order_relaxed); }
  HRESULT SetEnabled(LONG enabled) override {
    SetEnabledFlag(enabled);
    return S_OK;
  }
  LONG GetEnabled() override { return Enabled(); }
  HRESULT SetFundamental(float hz) override;
  LONG DetectMainsFrequency(const void* data, DWORD frames) override;
  // Only sets a request: the next Filter call runs the detection on its packet and clears the flag
  // whatever the outcome, so each detection has to be asked for anew.
  HRESULT SetAutoDetect(LONG enabled) override {
    autoDetect_.store(enabled, std::memory_order_relaxed);
    return S_OK;
  }
  LONG GetAutoDetect() const { return autoDetect_.load(std::memory_order_relaxed); }

  const HumFilter& Engine() const { return engine_; }

 protected:
  IStreamObject* Secondary() override { return static_cast<IHumReductionControl*>(this); }
  // Runs at each start under both locks; the reset keeps samples of the previous run out of the
  // new one.
  void Configure(const WaveFormat& format) override {
    engine_.SetFormat(&format);
    engine_.Reset();
  }
  void Filter(IAudioPacket*, void* data, DWORD frames) override;

 private:
  // 0 until SetWidth is called, whatever width the engine starts with.
  std::atomic<LONG> width_{0};
  std::atomic<LONG> autoDetect_{0};
  HumFilter engine_;
};
