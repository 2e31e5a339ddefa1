/*
 * Converts audio between mono and stereo, with one template body serving both effects and
 * OutputChannels() telling them apart. The filter's type checks admit a connection and
 * AdjustOutputFormat shapes the output type; Process then loads the current parameters into the
 * core's mixer and converts one pass of frames. The explicit specialisations have to stand before
 * the instantiations at the end, which emit the code for both interfaces.
 */
#include "effects/channelmix/channel_mix_effect.h"

#include <algorithm>

#include "effects/framework/effect_setup.h"

namespace {

constexpr MonoToStereoParams::Preset kSpreadPresets[] = {{3, {100.0f, 100.0f, 0, 0, 0, 0}}};
// Process divides the levels by 100, so these become weights of 0.5 and 0.5, which add up to 1.
constexpr StereoToMonoParams::Preset kMixPresets[] = {{3, {50.0f, 50.0f, 0, 0, 0, 0}}};

constexpr AMOVIESETUP_FILTER kSpreadSetup = EffectSetup(&CLSID_MonoToStereoFilter, u"Mono to Stereo");
constexpr AMOVIESETUP_FILTER kMixSetup = EffectSetup(&CLSID_StereoToMonoFilter, u"Stereo to Mono");

const EffectInfo kSpreadInfo = {"mono to stereo", &CLSID_MonoToStereoFilter, &CLSID_MonoToStereoPage, 1, &kSpreadSetup, false};
const EffectInfo kMixInfo = {"stereo to mono", &CLSID_StereoToMonoFilter, &CLSID_StereoToMonoPage, 1, &kMixSetup, false};

// WAVEFORMATEX's fields up to and including the bits per sample take 16 bytes; cbSize lies behind
// them and may be absent.
bool IsAudioWithFormat(const CMediaType* mt) {
  return mt && *mt->Type() == MEDIATYPE_Audio && !mt->IsTemporalCompressed() && mt->Format() && mt->FormatLength() >= 16;
}

}  // namespace

template <>
const EffectInfo& MonoToStereoParams::Info() {
  return kSpreadInfo;
}
template <>
std::span<const MonoToStereoParams::Preset> MonoToStereoParams::Presets() {
  return kSpreadPresets;
}
template <>
WORD MonoToStereoParams::OutputChannels() {
  return 2;
}

template <>
const EffectInfo& StereoToMonoParams::Info() {
  return kMixInfo;
}
template <>
std::span<const StereoToMonoParams::Preset> StereoToMonoParams::Presets() {
  return kMixPresets;
}
template <>
WORD StereoToMonoParams::OutputChannels() {
  return 1;
}

template <typename Interface>
HRESULT ChannelMixParams<Interface>::AdjustOutputFormat(WaveFormat* format) {
  WaveFormat plain;
  // An extensible record is reduced first, while its extra bytes still count, since the next line
  // drops them.
  if (format->FormatTag() == kWaveFormatExtensible && format->ToPlain(&plain)) format->Assign(plain);
  format->SetExtraSize(0);
  format->SetChannels(OutputChannels());
  return S_OK;
}

// Takes the smaller of the two frame counts and reports it for both sides: with 1000 frames in and
// room for 600, both counts return as 600 and 400 input frames stay unconsumed.
template <typename Interface>
HRESULT ChannelMixParams<Interface>::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  // Tested before the other pointers, so a drain may come without buffers or an input count.
  if (flag == kProcessDrain) {
    *outFrames = 0;
    return S_FALSE;
  }
  if (!inFrames || !in || !out) return E_POINTER;
  this->TakeParams();
  ChannelMixCore* core = this->core();
  if (!core || !core->InputFormat()) return E_UNEXPECTED;
  const ChannelLevelsBlock& p = this->CoreParams();
  ChannelMixer& mixer = core->mixer;
  mixer.SetFormats(core->InputFormat(), core->OutputFormat());
  // Levels are percentages and weights run from 0 to 1: 33.4 becomes 0.334.
  mixer.SetWeights(std::clamp(p.leftLevel / 100.0f, 0.0f, 1.0f), std::clamp(p.rightLevel / 100.0f, 0.0f, 1.0f));
  mixer.SetInverts(p.reverseLeft != 0, p.reverseRight != 0);
  mixer.SetStride(core->InputFormat()->Channels());
  // Frames beyond the output's capacity wait for the shell's next pass.
  const int frames = std::max(0, std::min(*inFrames, *outFrames));
  if (OutputChannels() == 2) {
    // A negative count was raised to 0 above, so the cast cannot turn it into a huge one.
    mixer.SpreadToStereo(in, static_cast<DWORD>(frames), out);
  } else {
    mixer.MixToMono(in, static_cast<DWORD>(frames), out);
  }
  *inFrames = frames;
  *outFrames = frames;
  return S_OK;
}

template <typename Params>
HRESULT ChannelMixFilter<Params>::CheckInputType(const CMediaType* mt) {
  const HRESULT hr = CheckEffectInputType(mt);
  if (FAILED(hr)) return hr;
  // The channel count is read only once the shared check has accepted the type.
  if (Params::OutputChannels() == 1 && WaveFormatOfType(*mt).Channels() < 2) return E_INVALIDARG;
  return S_OK;
}

template <typename Params>
HRESULT ChannelMixFilter<Params>::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!IsAudioWithFormat(in) || !IsAudioWithFormat(out)) return E_INVALIDARG;
  const WaveFormat a = WaveFormatOfType(*in);
  const WaveFormat b = WaveFormatOfType(*out);
  // Tags are compared resolved because AdjustOutputFormat may give an extensible input a plain
  // output. Channel counts are left out here, as they are meant to differ.
  if (a.ResolvedTag() != b.ResolvedTag() || a.BitsPerSample() != b.BitsPerSample() || a.SamplesPerSec() != b.SamplesPerSec())
    return E_INVALIDARG;
  return b.Channels() == Params::OutputChannels() ? S_OK : E_INVALIDARG;
}

template class ChannelMixParams<IMonoToStereoParams>;
template class ChannelMixParams<IStereoToMonoParams>;
template class ChannelMixFilter<MonoToStereoParams>;
template class ChannelMixFilter<StereoToMonoParams>;
