// The time stretch's parameter object and filter: a copy effect over the time stretch processor,
// with fifteen presets, the 52-byte record and output buffers of 4.2 times the input's.
#pragma once

#include <atomic>

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/time_stretch_params.h"
#include "effects/timestretch/time_stretch_processor.h"

inline constexpr size_t kTimeStretchBlockBytes = 32;

// The template names' Shift-JIS bytes, each widened to a character of its own, as hosts look them up.
inline constexpr char16_t kTimeStretchTemplateName[] = {0x83, 0x5E, 0x83, 0x43, 0x83, 0x80, 0x83, 0x58, 0x83,
                                                        0x67, 0x83, 0x8C, 0x83, 0x62, 0x83, 0x60, 0};
inline constexpr char16_t kTimeStretchPageTemplateName[] = {0x83, 0x5E, 0x83, 0x43, 0x83, 0x80, 0x83, 0x58, 0x83, 0x67, 0x83,
                                                            0x8C, 0x83, 0x62, 0x83, 0x60, u' ',  u'P',  u'r',  u'o',  u'p',  u'e',
                                                            u'r',  u't',  u'y',  u' ',  u'P',  u'a',  u'g',  u'e',  0};

class TimeStretchParams final : public EffectParams<ITimeStretchParams, TimeStretchSettings, TimeStretchProcessor> {
 public:
  using Interface = ITimeStretchParams;
  static const EffectInfo& Info();

  TimeStretchParams();

  STDMETHODIMP SetPreviewMode(int preview) override;
  STDMETHODIMP SetSelectionLength(uint32_t low, uint32_t high) override;
  STDMETHODIMP GetSelectionLength(uint64_t* frames) override;
  STDMETHODIMP SetSampleRate(int rate) override;
  STDMETHODIMP GetSampleRate(int* rate) override;
  STDMETHODIMP SetDurationAvailable(int available) override;
  STDMETHODIMP GetDurationAvailable(int* available) override;
  STDMETHODIMP GetParams(TimeStretchSettings* settings) override { return EffectParams::GetParams(settings); }
  STDMETHODIMP SetParams(const TimeStretchSettings* settings) override { return EffectParams::SetParams(settings); }
  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format, int which) override;
  STDMETHODIMP RegisterNotify(HWND window, int id) override { return EffectParams::RegisterNotify(window, id); }
  STDMETHODIMP GetRatio(float* ratio) override;
  STDMETHODIMP SetRatio(float ratio) override;
  STDMETHODIMP GetAttackInfo(int* on) override;
  STDMETHODIMP SetAttackInfo(int on) override;
  STDMETHODIMP GetAttackThreshold(int* dB) override;
  STDMETHODIMP SetAttackThreshold(int dB) override;
  STDMETHODIMP GetRampInTime(int* ms) override;
  STDMETHODIMP SetRampInTime(int ms) override;
  STDMETHODIMP GetRampOutTime(int* ms) override;
  STDMETHODIMP SetRampOutTime(int ms) override;
  STDMETHODIMP GetHoldTime(int* ms) override;
  STDMETHODIMP SetHoldTime(int ms) override;
  STDMETHODIMP GetGainAdjustment(float* dB) override;
  STDMETHODIMP SetGainAdjustment(float dB) override;
  STDMETHODIMP GetRatioMode(int* ratioMode) override;
  STDMETHODIMP SetRatioMode(int ratioMode) override;

  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;
  // The engine goes with the stream.
  HRESULT StopProcessing() override {
    core_.reset();
    return S_OK;
  }
  HRESULT SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  int PreviewMode() const { return previewMode_.load(); }
  // The values each setter stores for `value`.
  static float LimitRatio(float ratio);
  static int32_t LimitFlag(int32_t value);
  static int32_t LimitThreshold(int32_t dB);
  static int32_t LimitTime(int32_t ms);
  static float LimitGain(float dB);
  // What the engine receives for a block of `settings`.
  static TimeStretchWorking WorkingOf(const TimeStretchSettings& settings);

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(TimeStretchSettings& settings) const override;
  void Encode(const TimeStretchSettings& settings, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, TimeStretchSettings* settings) const override;

 private:
  // Plain values the host and the page share, read without the parameter lock.
  std::atomic<int> previewMode_{0};
  std::atomic<uint64_t> selectionLength_{0};
  std::atomic<int> sampleRate_{44100};
  std::atomic<int> durationAvailable_{1};
};

// Delivers an output sample only when the block produced frames.
class TimeStretchFilter final : public EffectCopyFilter<TimeStretchParams> {
 public:
  using EffectCopyFilter::EffectCopyFilter;
  HRESULT DeliverOutput(IMediaSample* out, int frames) override;
};
