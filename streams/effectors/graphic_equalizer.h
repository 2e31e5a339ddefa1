// The graphic equalizer "VNGEQ   ": ten peaking bands and an output level over every packet,
// format unchanged. Built disabled, flat and at 0 dB; the control interface "V GECTL " changes
// gains and level while the sound plays.
#pragma once

#include <array>
#include <atomic>

#include "common/dsp/equalizer_engine.h"
#include "streams/effectors/effector_controls.h"
#include "streams/effectors/filter_effector.h"

class GraphicEqualizer final : public FilterEffector, public IGraphicEqualizerControl {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  GraphicEqualizer();
  HRESULT Init() { return Construct(); }

  VS_EFFECTOR_OBJECT_OPERATIONS

  HRESULT SetBandGains(const double* gains) override;
  HRESULT GetBandGains(double* gains) override;
  HRESULT SetEnabled(LONG enabled) override;
  LONG GetEnabled() override;
  HRESULT SetLevel(double level) override;
  double GetLevel() override;

  const EqualizerEngine& Engine() const { return engine_; }

 protected:
  IStreamObject* Secondary() override { return static_cast<IGraphicEqualizerControl*>(this); }
  void Configure(const WaveFormat& format) override;
  void Filter(IAudioPacket* packet, void* data, DWORD frames) override;

 private:
  std::array<std::atomic<float>, EqualizerEngine::kBands> gainsDb_;
  std::array<std::atomic<float>, EqualizerEngine::kBands> gains_;
  std::atomic<float> levelDb_{0.0f};
  std::atomic<float> level_{1.0f};
  EqualizerEngine engine_;
};
