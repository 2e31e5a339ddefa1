// The pitch shift's parameter object and filter: a copy effect over the pitch shift processor,
// with seven presets, the 28-byte record and output buffers of 8.1 times the input's.
#pragma once

#include <atomic>

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/pitch_shift_params.h"
#include "effects/pitchshift/pitch_shift_processor.h"

inline constexpr size_t kPitchShiftBlockBytes = 8;

// The template names' Shift-JIS bytes, each widened to a character of its own, as hosts look them up.
inline constexpr char16_t kPitchShiftTemplateName[] = {0x83, 0x73, 0x83, 0x62, 0x83, 0x60, 0x83, 0x56, 0x83, 0x74, 0x83, 0x67, 0};
inline constexpr char16_t kPitchShiftPageTemplateName[] = {0x83, 0x73, 0x83, 0x62, 0x83, 0x60, 0x83, 0x56, 0x83, 0x74, 0x83,
                                                           0x67, u' ',  u'P',  u'r',  u'o',  u'p',  u'e',  u'r',  u't',  u'y',
                                                           u' ',  u'P',  u'a',  u'g',  u'e',  0};

class PitchShiftParams final : public EffectParams<IPitchShiftParams, PitchShiftSettings, PitchShiftProcessor> {
 public:
  using Interface = IPitchShiftParams;
  static const EffectInfo& Info();

  PitchShiftParams();

  STDMETHODIMP SetPreviewMode(int preview) override;
  STDMETHODIMP GetParams(PitchShiftSettings* settings) override { return EffectParams::GetParams(settings); }
  STDMETHODIMP SetParams(const PitchShiftSettings* settings) override { return EffectParams::SetParams(settings); }
  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format, int which) override;
  STDMETHODIMP RegisterNotify(HWND window, int id) override { return EffectParams::RegisterNotify(window, id); }
  STDMETHODIMP GetSemitones(int* semitones) override;
  STDMETHODIMP SetSemitones(int semitones) override;
  STDMETHODIMP GetSameLength(int* sameLength) override;
  STDMETHODIMP SetSameLength(int sameLength) override;

  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;
  HRESULT StopProcessing() override;
  HRESULT SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  int PreviewMode() const { return previewMode_.load(); }
  size_t IntermediateBytes() const { return intermediateBytes_; }
  static int32_t LimitSemitones(int32_t semitones);
  static int32_t LimitSameLength(int32_t sameLength);

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(PitchShiftSettings& settings) const override;
  void Encode(const PitchShiftSettings& settings, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, PitchShiftSettings* settings) const override;

 private:
  std::atomic<int> previewMode_{0};
  // The factor of the last stream's engine: a restarted stream with the same shift keeps its engine.
  float engineFactor_ = 0.0f;
  size_t intermediateBytes_ = 0;
};

// Delivers an output sample only when the block produced frames.
class PitchShiftFilter final : public EffectCopyFilter<PitchShiftParams> {
 public:
  using EffectCopyFilter::EffectCopyFilter;
  HRESULT DeliverOutput(IMediaSample* out, int frames) override;
};
