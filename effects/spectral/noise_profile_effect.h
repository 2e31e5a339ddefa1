// What the two noise plug-ins' parameter objects and filters share: the INoiseProfile interface
// over one NoiseProfileFolder, its IUnknown forwarded to the filter like the parameter interface's,
// the filter's answer to IID_INoiseProfile, and the engine's view of the connected format.
#pragma once

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/noise_profile.h"
#include "effects/spectral/noise_profile_folder.h"

template <typename Params>
class NoiseProfileParams : public Params, public INoiseProfile {
 public:
  using Params::Params;

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    return this->Owner()->QueryInterface(riid, object);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return this->Owner()->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return this->Owner()->Release(); }

  STDMETHODIMP GetFolder(char* buffer, unsigned len) override { return folder_.GetFolder(buffer, len); }
  STDMETHODIMP SetFolder(const char* path) override { return folder_.SetFolder(path); }

 protected:
  // The record the spectral engine keeps a pointer to.
  static WAVEFORMATEX EngineFormat(const WaveFormat& f) {
    return WAVEFORMATEX{f.FormatTag(), f.Channels(), f.SamplesPerSec(), f.AvgBytesPerSec(), f.BlockAlign(),
                        f.BitsPerSample(), 0};
  }

  NoiseProfileFolder folder_;
};

template <typename Params>
class NoiseProfileFilter final : public EffectCopyFilter<Params> {
 public:
  using EffectCopyFilter<Params>::EffectCopyFilter;
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_INoiseProfile) return GetInterface(static_cast<INoiseProfile*>(&this->params()), object);
    return EffectCopyFilter<Params>::NonDelegatingQueryInterface(riid, object);
  }
};
