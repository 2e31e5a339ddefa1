// The noise removal's parameter object and filter: a copy effect over the spectral subtraction
// engine, which removes the noise a profile learnt earlier describes. The profile is read from the
// profile folder at the start of streaming; the output lags the input by the engine's latency,
// which the drain fills with silence so that frames out equal frames in.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/noise_removal_params.h"
#include "effects/spectral/noise_profile_effect.h"
#include "effects/spectral/spectral_subtraction_engine.h"

inline constexpr size_t kNoiseRemovalBlockBytes = 8;

// The template name's Shift-JIS bytes, each widened to a character of its own, as hosts look it up.
inline constexpr char16_t kNoiseRemovalTemplateName[] = {0x83, 0x70, 0x83, 0x5E, 0x81, 0x5B, 0x83, 0x93, 0x82, 0xC9,
                                                         0x8F, 0x5D, 0x82, 0xC1, 0x82, 0xBD, 0x83, 0x6D, 0x83, 0x43,
                                                         0x83, 0x59, 0x82, 0xCC, 0x8D, 0xED, 0x8F, 0x9C, 0};

// String ids of the plug-in's notices.
enum NoiseRemovalString : UINT {
  kStringNoticeCaption = 9,
  kStringRateDiffers = 10,
  kStringChannelsDiffer = 11,
  kStringNoProfile = 12,
  kStringDamagedProfile = 13,
};

class NoiseRemovalParams final
    : public NoiseProfileParams<EffectParams<INoiseRemovalParams, NoiseRemovalParamBlock, SampleEngine>> {
 public:
  using Interface = INoiseRemovalParams;
  static const EffectInfo& Info();

  NoiseRemovalParams();
  ~NoiseRemovalParams() override;

  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format, int which) override;
  STDMETHODIMP GetAttenuation(int* value) override;
  STDMETHODIMP SetAttenuation(int value) override;
  STDMETHODIMP GetActivationThreshold(int* value) override;
  STDMETHODIMP SetActivationThreshold(int value) override;

  HRESULT StartProcessing(const WaveFormat* input, const WaveFormat* output) override;
  HRESULT StopProcessing() override;
  // Hands the engine no more input than its output can take; the drain feeds silence until the
  // frames owed are out, over as many calls as the capacity needs.
  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;
  // Output buffers of two seconds of the input.
  HRESULT SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  static int32_t LimitLevel(int v) { return std::clamp(v, 0, kNoiseRemovalMax); }
  // The floor gain and the activation factor the engine runs with for a parameter pair.
  static double FloorGain(int attenuation);
  static double ActivationFactor(int threshold);

  const SpectralSubtractionEngine* Engine() const { return engine_.get(); }

 protected:
  HRESULT Limit(NoiseRemovalParamBlock& block) const override;
  void Encode(const NoiseRemovalParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, NoiseRemovalParamBlock* block) const override;

 private:
  // Reads the profile into the engine; E_FAIL after the notice that says why.
  HRESULT LoadProfile(const std::string& profileFolder, const WaveFormat& input);
  HRESULT Drain(BYTE* out, int* outFrames);

  std::unique_ptr<SpectralSubtractionEngine> engine_;
  WAVEFORMATEX engineFormat_{};
  WORD align_ = 0;
  uint64_t framesIn_ = 0;
  uint64_t framesOut_ = 0;
  std::vector<BYTE> silence_;
};

using NoiseRemovalFilter = NoiseProfileFilter<NoiseRemovalParams>;
