#include "engine/mixing/mix_kernel.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "common/dsp/low_pass_biquad.h"
#include "common/dsp/speaker_gains.h"
#include "common/wave/wave_format.h"
#include "engine/core/unknown_base.h"
#include "engine/mixing/float_mix_loops.h"

namespace {

using mixing::kPeakLanes;

constexpr size_t kL = 0, kR = 1, kC = 2, kLfe = 3, kLs = 4, kRs = 5;

// The low-pass of a 5.1 bus's LFE feed and the work space of one piece of a block: the LFE input
// as read and low-passed, and the frames spread over the six bus channels. A stereo source's two
// channels are summed before the filter: it is linear, so one recursion serves both.
struct KernelLfeState {
  static constexpr size_t kPiece = 512;

  LowPassBiquad lowPass;
  WaveFormat format;
  DWORD cutoff = 0;
  BOOL filterOn = 1;
  DWORD capacity = 0;
  float filtered[kPiece];
  float unfiltered[kPiece];
  float spread[6 * kPiece];
};

// The stereo balance law with the mask's L and R bits.
void StereoGainsMasked(const MixParams& params, LONG mask, float gains[2]) {
  const StereoGains g = StereoBalanceLaw(params);
  const bool all = mask < 0;
  gains[0] = all || (mask & 1) ? g.left : 0.0f;
  gains[1] = all || (mask & 2) ? g.right : 0.0f;
}

// A gain times the largest |x| it scaled: rounding is monotonic, so this is the largest rounded
// |product| of the block.
float ScaledPeak(float gain, float peak) { return gain == 0.0f ? 0.0f : std::fabs(gain) * peak; }

template <size_t Source, size_t Bus>
class CMixKernel final : public CUnknownBase, public IMixKernel {
  static constexpr bool kSurround = Bus == 6;
  static constexpr size_t kPeaks = Source == 6 ? 6 : 2;

 public:
  DECLARE_IUNKNOWN

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IMixKernel) return ReturnInterface(static_cast<IMixKernel*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }

  STDMETHODIMP SetChannelMask(LONG mask) override {
    mask_ = mask;
    return S_OK;
  }

  STDMETHODIMP_(DWORD) SetSampleRate(DWORD rate) override {
    if constexpr (kSurround) {
      lfe_.format.SetFloat32(rate, 1);
      lfe_.lowPass.SetFormat(&lfe_.format);
      return 4;
    } else {
      return 0;
    }
  }

  STDMETHODIMP SetMaxFrames(DWORD frames) override {
    if constexpr (kSurround) lfe_.capacity = frames;
    return S_OK;
  }

  STDMETHODIMP ResetFilter() override {
    if constexpr (kSurround) lfe_.lowPass.ResetChannelPairs();
    return S_OK;
  }

  STDMETHODIMP Mix(const float* source, float* bus, DWORD sourceBytes, const MixParams* params, DWORD lfeCutoffHz,
                   BOOL lfeFilterOn, float* peaks) override {
    float found[kPeaks] = {};
    const size_t frames = sourceBytes / (4 * Source);
    HRESULT hr = S_OK;
    if (frames && (!source || !bus || !params)) {
      hr = E_POINTER;
    } else if (frames) {
      if constexpr (kSurround) {
        MixSurround(source, bus, frames, *params, lfeCutoffHz, lfeFilterOn, found);
      } else {
        MixStereo(source, bus, frames, *params, found);
      }
    }
    if (peaks) std::memcpy(peaks, found, sizeof found);
    return hr;
  }

 private:
  void MixStereo(const float* source, float* bus, size_t frames, const MixParams& params, float* found) {
    float g[2];
    StereoGainsMasked(params, mask_, g);
    const bool plain = g[0] == 1.0f && g[1] == 1.0f;
    if (!plain && g[0] == 0.0f && g[1] == 0.0f) return;
    if constexpr (Source == 1) {
      float m = 0;
      mixing::AddMonoToStereo(bus, source, frames, g[0], g[1], &m);
      // One peak, of the larger gain's product, reported twice.
      found[0] = found[1] = plain ? m : ScaledPeak(g[0] > g[1] ? g[0] : g[1], m);
    } else {
      float lanes[kPeakLanes] = {};
      if (plain) {
        mixing::AddPlain(bus, source, 2 * frames, lanes);
      } else {
        float pattern[kPeakLanes];
        for (size_t k = 0; k < kPeakLanes; ++k) pattern[k] = g[k % 2];
        mixing::AddScaled(bus, source, 2 * frames, pattern, lanes);
      }
      const float mL = mixing::ChannelPeak(lanes, 2, 0), mR = mixing::ChannelPeak(lanes, 2, 1);
      found[0] = plain ? mL : ScaledPeak(g[0], mL);
      found[1] = plain ? mR : ScaledPeak(g[1], mR);
    }
  }

  void MixSurround(const float* source, float* bus, size_t frames, const MixParams& params, DWORD cutoff, BOOL filterOn,
                   float* found) {
    if (filterOn != lfe_.filterOn) lfe_.filterOn = filterOn;
    if (cutoff != lfe_.cutoff) {
      lfe_.lowPass.SetCutoff(static_cast<double>(cutoff));
      lfe_.cutoff = cutoff;
    }
    float g[6];
    SurroundGains(params, static_cast<DWORD>(mask_), g);
    // Mono and stereo sources have a unity pattern without centre and LFE; 5.1 all six at 1.
    const bool unity = Source == 6 ? g[0] == 1 && g[1] == 1 && g[2] == 1 && g[3] == 1 && g[4] == 1 && g[5] == 1
                                   : g[0] == 1 && g[1] == 1 && g[2] == 0 && g[3] == 0 && g[4] == 1 && g[5] == 1;
    bool any = false;
    for (float gain : g) any = any || gain != 0.0f;
    const bool mixes = unity || any;
    const bool feedLfe = Source == 6 ? (unity || g[kLfe] != 0.0f) : (!unity && g[kLfe] != 0.0f);
    const bool feedCentre = Source == 6 || !unity;
    // Gains of the spread frame: a stereo source's centre and LFE terms carry their weights.
    const float k = StereoLowFrequencyWeight(lfe_.filterOn != 0);
    float frameGains[6] = {g[0], g[1], g[2], g[3], g[4], g[5]};
    if constexpr (Source == 2) {
      frameGains[kC] = g[kC] * kStereoCentreWeight;
      frameGains[kLfe] = g[kLfe] * k;
    }
    float pattern[kPeakLanes];
    for (size_t lane = 0; lane < kPeakLanes; ++lane) pattern[lane] = frameGains[lane % 6];
    float lanes[kPeakLanes] = {};

    for (size_t done = 0; done < frames;) {
      const size_t n = frames - done < KernelLfeState::kPiece ? frames - done : KernelLfeState::kPiece;
      const float* s = source + done * Source;
      // The filter runs on every piece, used or not, so its history stays continuous.
      float* in = lfe_.filtered;
      for (size_t i = 0; i < n; ++i) {
        if constexpr (Source == 1) in[i] = s[i];
        if constexpr (Source == 2) in[i] = s[2 * i] + s[2 * i + 1];
        if constexpr (Source == 6) in[i] = s[6 * i + kLfe];
      }
      if (!lfe_.filterOn) std::memcpy(lfe_.unfiltered, in, n * sizeof(float));
      lfe_.lowPass.Process(in, static_cast<DWORD>(n));
      const float* feed = lfe_.filterOn ? lfe_.filtered : lfe_.unfiltered;
      if (mixes) {
        Spread(s, feed, n, feedCentre, feedLfe);
        if (unity) {
          mixing::AddPlain(bus + done * 6, lfe_.spread, 6 * n, lanes);
        } else {
          mixing::AddScaled(bus + done * 6, lfe_.spread, 6 * n, pattern, lanes);
        }
      }
      done += n;
    }
    if (!mixes) return;
    if constexpr (Source == 6) {
      for (size_t c = 0; c < 6; ++c) {
        const float m = mixing::ChannelPeak(lanes, 6, c);
        found[c] = unity ? m : ScaledPeak(g[c], m);
      }
    } else {
      // Unscaled source peaks: spread channels L and R carry the mono or the two stereo samples.
      found[0] = mixing::ChannelPeak(lanes, 6, kL);
      found[1] = mixing::ChannelPeak(lanes, 6, kR);
    }
  }

  // One frame of six values per source frame, each the sample that its bus channel scales; the
  // centre and LFE values are 0 where the path leaves those channels alone.
  void Spread(const float* s, const float* feed, size_t n, bool centre, bool lowFrequency) {
    // One loop per case, free of branches, so that each vectorises.
    if (centre && lowFrequency) return SpreadAs<true, true>(s, feed, n);
    if (centre) return SpreadAs<true, false>(s, feed, n);
    if (lowFrequency) return SpreadAs<false, true>(s, feed, n);
    SpreadAs<false, false>(s, feed, n);
  }

  template <bool centre, bool lowFrequency>
  void SpreadAs(const float* __restrict s, const float* __restrict feed, size_t n) {
    float* __restrict x = lfe_.spread;
    for (size_t i = 0; i < n; ++i, x += 6) {
      if constexpr (Source == 1) {
        const float v = s[i];
        x[kL] = v, x[kR] = v, x[kLs] = v, x[kRs] = v;
        x[kC] = centre ? v : 0.0f;
        x[kLfe] = lowFrequency ? feed[i] : 0.0f;
      } else if constexpr (Source == 2) {
        const float l = s[2 * i], r = s[2 * i + 1];
        x[kL] = l, x[kR] = r, x[kLs] = l, x[kRs] = r;
        x[kC] = centre ? l + r : 0.0f;
        x[kLfe] = lowFrequency ? feed[i] : 0.0f;
      } else {
        const float* f = s + 6 * i;
        x[kL] = f[kL], x[kR] = f[kR], x[kC] = f[kC], x[kLs] = f[kLs], x[kRs] = f[kRs];
        x[kLfe] = lowFrequency ? feed[i] : 0.0f;
      }
    }
  }

  LONG mask_ = static_cast<LONG>(kAllSpeakers);
  struct None {};
  [[no_unique_address]] std::conditional_t<kSurround, KernelLfeState, None> lfe_;
};

}  // namespace

HRESULT CreateMixKernel(IMixKernel** out, WORD sourceChannels, WORD busChannels) {
  IMixKernel* kernel = nullptr;
  const bool known = sourceChannels == 1 ? busChannels == 2 || busChannels == 6
                                         : (sourceChannels == 2 && (busChannels == 2 || busChannels == 6)) ||
                                               (sourceChannels == 6 && busChannels == 6);
  if (!known) throw CVsSSException(E_INVALIDARG);
  if (!out) return E_POINTER;
  *out = nullptr;
  const auto pair = static_cast<DWORD>(sourceChannels) << 16 | busChannels;
  switch (pair) {
    case 1 << 16 | 2: kernel = new (std::nothrow) CMixKernel<1, 2>; break;
    case 1 << 16 | 6: kernel = new (std::nothrow) CMixKernel<1, 6>; break;
    case 2 << 16 | 2: kernel = new (std::nothrow) CMixKernel<2, 2>; break;
    case 2 << 16 | 6: kernel = new (std::nothrow) CMixKernel<2, 6>; break;
    case 6 << 16 | 6: kernel = new (std::nothrow) CMixKernel<6, 6>; break;
    default: throw CVsSSException(E_INVALIDARG);
  }
  if (!kernel) return E_OUTOFMEMORY;
  return ReturnInterface(kernel, reinterpret_cast<void**>(out));
}
