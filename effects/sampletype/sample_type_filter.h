// The sample type filter: changes the channel count (2 to 1, 1 to 2), the sample rate and the bit
// depth of an audio stream in one transform. The host sets rate, bits and channels after the input
// connects and before the output does; the output then takes exactly those. It has no parameter
// record, no presets and no notifications.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "dshow/transform.h"
#include "effects/framework/effect_module.h"
#include "effects/interfaces/sample_type_params.h"
#include "effects/sampletype/bit_depth_converter.h"
#include "effects/sampletype/channel_mixer.h"
#include "effects/sampletype/sample_rate_converter.h"
#include "ui/property_page.h"

class SampleTypeFilter final : public CTransformFilter, public ISampleTypeParams, public ISpecifyPropertyPages, private EffectModuleObject {
 public:
  SampleTypeFilter(IUnknown* outer, HRESULT* result);
  ~SampleTypeFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP GetBitsPerSample(int* bits) override;
  STDMETHODIMP SetBitsPerSample(int bits) override;
  STDMETHODIMP GetSampleRate(int* rate) override;
  STDMETHODIMP SetSampleRate(int rate) override;
  STDMETHODIMP GetQuality(int* quality) override;
  STDMETHODIMP SetQuality(int quality) override;
  STDMETHODIMP GetChannels(int* channels) override;
  STDMETHODIMP SetChannels(int channels) override;

  STDMETHODIMP GetPages(CAUUID* pages) override;

  // Any audio type with a format block.
  HRESULT CheckInputType(const CMediaType* mt) override;
  // An output of the configured rate, bits and channels.
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  // Position 0: the configured format (plain below three channels, extensible from three; 32 bits
  // are float).
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  // Mix down, resample, change the depth, spread, in that order; never writes into `in`. E_FAIL
  // with nothing written when `out` is too small.
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  // Delivers the resampler's last frames, then passes the end of the stream on.
  HRESULT EndOfStream() override;

  // Whether rate, bits and channels describe a format the filter can produce.
  bool ConfigurationValid() const;

 private:
  bool Converting() const { return converter_ && workIn_.SamplesPerSec() != output_.SamplesPerSec(); }
  // Bytes a converted block of `frames` frames needs at its largest stage.
  size_t NeededBytes(int frames) const;
  // Depth and channel steps on `frames` frames in `buffer` (at the working output format), in place;
  // the bytes that result.
  LONG Finish(BYTE* buffer, int frames) const;

  WaveFormat input_;
  WaveFormat output_;
  WaveFormat workIn_;   // what the converter reads: the input after any mix-down
  WaveFormat workOut_;  // what it writes: the output's rate at the input's depth
  std::atomic<int> bits_{16};
  std::atomic<int> rate_{44100};
  std::atomic<int> channels_{1};
  std::atomic<int> quality_{SampleRateConverter::kDefaultQuality};
  std::unique_ptr<SampleRateConverter> converter_;
  std::unique_ptr<ChannelMixer> mixer_;
  std::unique_ptr<BitDepthConverter> depth_;
  std::vector<BYTE> mixed_;
};
