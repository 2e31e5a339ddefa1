// The two channel effects, mono to stereo and stereo to mono: copy-variant effects whose output has
// another channel count than their input, over a ChannelMixer. The parameter object is one
// template over the effect's interface; the output always carries the effect's own channel count,
// whatever the host stores with SetOutputChannels.
#pragma once

#include <atomic>

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/mono_to_stereo_params.h"
#include "effects/interfaces/stereo_to_mono_params.h"
#include "effects/sampletype/channel_mixer.h"

// The core: a mixer that spreads (mono to stereo) or mixes (stereo to mono).
class ChannelMixCore : public SampleEngine {
 public:
  ChannelMixer mixer;
};

struct ChannelMixTraits {
  const EffectInfo* info;
  WORD outputChannels;  // what the core writes per frame
};

template <typename Iface>
class ChannelMixParams final : public EffectParams<Iface, ChannelLevelsBlock, ChannelMixCore> {
  using Base = EffectParams<Iface, ChannelLevelsBlock, ChannelMixCore>;

 public:
  using typename Base::Preset;
  using Interface = Iface;
  static const EffectInfo& Info();
  static std::span<const Preset> Presets();
  // 2 for mono to stereo, 1 for stereo to mono.
  static WORD OutputChannels();

  ChannelMixParams() : Base(Presets(), sizeof(ChannelLevelsBlock)) {}

  STDMETHODIMP GetInputChannels(int* channels) override { return Get(inputChannels_, channels); }
  STDMETHODIMP GetOutputChannels(int* channels) override { return Get(outputChannels_, channels); }
  STDMETHODIMP SetInputChannels(int channels) override { return Put(inputChannels_, channels); }
  STDMETHODIMP SetOutputChannels(int channels) override { return Put(outputChannels_, channels); }
  STDMETHODIMP GetMediaFormat(int which, WAVEFORMATEX* format) override { return EffectParamsBase::GetMediaFormat(which, format); }
  STDMETHODIMP GetLeftLevel(float* level) override { return this->ReadField(&ChannelLevelsBlock::leftLevel, level); }
  STDMETHODIMP SetLeftLevel(float level) override { return this->StoreField(&ChannelLevelsBlock::leftLevel, LimitLevel(level)); }
  STDMETHODIMP GetRightLevel(float* level) override { return this->ReadField(&ChannelLevelsBlock::rightLevel, level); }
  STDMETHODIMP SetRightLevel(float level) override { return this->StoreField(&ChannelLevelsBlock::rightLevel, LimitLevel(level)); }
  STDMETHODIMP GetReversePhaseLeft(int* on) override { return ReadFlag(&ChannelLevelsBlock::reverseLeft, on); }
  STDMETHODIMP SetReversePhaseLeft(int on) override { return this->StoreField(&ChannelLevelsBlock::reverseLeft, LimitFlag(on)); }
  STDMETHODIMP GetReversePhaseRight(int* on) override { return ReadFlag(&ChannelLevelsBlock::reverseRight, on); }
  STDMETHODIMP SetReversePhaseRight(int on) override { return this->StoreField(&ChannelLevelsBlock::reverseRight, LimitFlag(on)); }

  // Every input frame the output's capacity holds, as many output frames; the drain gives nothing.
  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;
  // Input and output may differ in their channel counts.
  int ChannelCountDiffers(const WaveFormat&, const WaveFormat&) const override { return 0; }
  // The effect's own channel count, in a plain record.
  HRESULT AdjustOutputFormat(WaveFormat* format) override;
  int OutputBufferFactor() const override { return 2; }

  static float LimitLevel(float level) { return !(level > 0.0f) ? 0.0f : level > 100.0f ? 100.0f : level; }
  static int32_t LimitFlag(int on) { return on > 0 ? 1 : 0; }
  static int LimitChannels(int channels) { return channels > 2 ? 2 : channels < 1 ? 1 : channels; }

 protected:
  HRESULT Limit(ChannelLevelsBlock& block) const override {
    block.leftLevel = LimitLevel(block.leftLevel);
    block.rightLevel = LimitLevel(block.rightLevel);
    block.reverseLeft = LimitFlag(block.reverseLeft);
    block.reverseRight = LimitFlag(block.reverseRight);
    return S_OK;
  }
  void Encode(const ChannelLevelsBlock& block, effect_record::FieldWriter& out) const override {
    out.Float(block.leftLevel);
    out.Float(block.rightLevel);
    out.I32(block.reverseLeft);
    out.I32(block.reverseRight);
    out.I32(block.reserved1);
    out.I32(block.reserved2);
  }
  void Decode(effect_record::FieldReader& in, ChannelLevelsBlock* block) const override {
    block->leftLevel = in.Float();
    block->rightLevel = in.Float();
    block->reverseLeft = in.I32();
    block->reverseRight = in.I32();
    block->reserved1 = in.I32();
    block->reserved2 = in.I32();
  }

 private:
  static HRESULT Get(const std::atomic<int>& field, int* out) {
    if (!out) return E_POINTER;
    *out = field.load();
    return S_OK;
  }
  static HRESULT Put(std::atomic<int>& field, int value) {
    field = LimitChannels(value);
    return S_OK;
  }
  HRESULT ReadFlag(int32_t ChannelLevelsBlock::*field, int* out) const {
    int32_t v = 0;
    const HRESULT hr = this->ReadField(field, &v);
    if (out) *out = v;
    return hr;
  }

  // Stored and reported for the host; the output type does not depend on them.
  std::atomic<int> inputChannels_{0};
  std::atomic<int> outputChannels_{0};
};

using MonoToStereoParams = ChannelMixParams<IMonoToStereoParams>;
using StereoToMonoParams = ChannelMixParams<IStereoToMonoParams>;

// The copy filter, with the checks that let input and output differ in channel count: the output
// holds the effect's own count in the input's sample type; stereo to mono refuses mono input,
// which has no second channel to mix.
template <typename Params>
class ChannelMixFilter final : public EffectCopyFilter<Params> {
 public:
  using EffectCopyFilter<Params>::EffectCopyFilter;
  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
};

using MonoToStereoFilter = ChannelMixFilter<MonoToStereoParams>;
using StereoToMonoFilter = ChannelMixFilter<StereoToMonoParams>;
