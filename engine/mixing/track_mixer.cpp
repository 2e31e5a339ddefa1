/*
 * Adds one track's block of samples into an accumulation buffer, for 8-bit, 16-bit and float
 * samples and six pairs of source and output layouts. CreateFormatMixer picks the template
 * instance; Setup then fetches the track's interfaces, its gains or room for per-frame values, and
 * the LFE filters; SetSourceBuffer and Mix follow for each block. Mix runs one of four loops: pan
 * bypass, plain routing, gains per frame, or gains fixed at Setup. The loops with per-frame values
 * work back from the reader's present position, so the reader must have read the block before Mix
 * runs.
 */
#include "engine/mixing/track_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "com/com_ptr.h"
#include "common/dsp/low_pass_biquad.h"
#include "common/dsp/speaker_gains.h"
#include "common/wave/wave_format.h"
#include "engine/core/track_interfaces.h"
#include "engine/core/track_mix_run.h"
#include "engine/core/unknown_base.h"
#include "kernel/debug.h"

namespace {

using vs::com::ComPtr;

// The values a parameter keeps when it cannot be read; StaticParams falls back to them one by one.
constexpr MixParams kDefaultParams{1.0f, 0.0f, 0.0f, 0.5f, 1.0f};
// Positions in a 5.1 frame, the same for source and output. They also number the entries of a gain
// array and the bits of the channel mask.
constexpr size_t kL = 0, kR = 1, kC = 2, kLfe = 3, kLs = 4, kRs = 5;

// Turns a failed call inside DoSetup into an exception, which Setup turns back into the HRESULT it
// returns.
void Check(HRESULT hr) {
  if (FAILED(hr)) throw CVsSSException(hr);
}

// An integer element takes the whole sum truncated toward zero; a sum beyond 32 bits (only from
// absurd gains) is limited rather than left undefined.
inline int32_t ToInteger(double v) {
  // A NaN fails this comparison and becomes the lower limit, so the cast below is defined for it
  // too.
  v = v >= -2147483648.0 ? v : -2147483648.0;
  v = v <= 2147483647.0 ? v : 2147483647.0;
  return static_cast<int32_t>(v);
}

// Sample values and accumulation arithmetic of each format.
template <int Bits>
struct Format;

// 8-bit samples are unsigned with silence at 128: 0 counts as -128 and 255 as 127. They are summed
// unscaled in 32-bit elements.
template <>
struct Format<8> {
  using Sample = uint8_t;
  using Element = int32_t;
  static constexpr WORD kBytes = 1;
  static double Value(Sample s) { return static_cast<int>(s) - 128; }
  // Unsigned addition makes an overflowing sum wrap instead of being undefined; the multiplying
  // forms limit it in ToInteger.
  static void Add(Element& e, Sample s) { e = static_cast<Element>(static_cast<uint32_t>(e) + static_cast<uint32_t>(s - 128)); }
  // The sum is truncated, not the product: sample value -1 at gain 0.5 on an element of 5 gives
  // 4.5, so 4, where AddTruncated leaves 5.
  static void MulAdd(Element& e, double s, float g) { e = ToInteger(static_cast<double>(e) + s * static_cast<double>(g)); }
  // The mono-to-mono envelope rule: the product is truncated before it is added.
  static void AddTruncated(Element& e, double s, float g) {
    e = ToInteger(static_cast<double>(e) + std::trunc(s * static_cast<double>(g)));
  }
};

template <>
struct Format<16> {
  using Sample = int16_t;
  using Element = int32_t;
  static constexpr WORD kBytes = 2;
  static double Value(Sample s) { return s; }
  static void Add(Element& e, Sample s) { e = static_cast<Element>(static_cast<uint32_t>(e) + static_cast<uint32_t>(s)); }
  static void MulAdd(Element& e, double s, float g) { e = ToInteger(static_cast<double>(e) + s * static_cast<double>(g)); }
  static void AddTruncated(Element& e, double s, float g) {
    e = ToInteger(static_cast<double>(e) + std::trunc(s * static_cast<double>(g)));
  }
};

template <>
struct Format<32> {
  using Sample = float;
  using Element = float;
  static constexpr WORD kBytes = 4;
  static double Value(Sample s) { return s; }
  static void Add(Element& e, Sample s) { e = e + s; }
  // Product and sum are formed in double and rounded to single precision once. Float elements have
  // no truncation, so AddTruncated is the same operation.
  static void MulAdd(Element& e, double s, float g) { e = static_cast<float>(static_cast<double>(e) + s * static_cast<double>(g)); }
  static void AddTruncated(Element& e, double s, float g) { MulAdd(e, s, g); }
};

// The low-pass of one loop's LFE feed with its work buffers: A is filtered in place, B keeps the
// plain copy for a track whose filter is off. Both hold the LFE input of `capacity` frames in the
// source's sample type.
template <int Bits, size_t Inputs>
class LfeFilterState {
  using Sample = typename Format<Bits>::Sample;

 public:
  virtual ~LfeFilterState() = default;

  // Sizes the work buffers, gives the filter its format and clears its history; the envelope and
  // constant loops also take the track's cut-off.
  void Prepare(LONG capacity, LONG sampleRate, bool withCutoff, LONG trackCutoff) {
    workA_.reset();
    workB_.reset();
    capacity_ = 0;
    // One sample per LFE input and frame: 64 frames of a stereo source need 128 samples.
    const size_t samples = static_cast<size_t>(capacity) * Inputs;
    if (samples) {
      workA_.reset(new (std::nothrow) Sample[samples]);
      workB_.reset(new (std::nothrow) Sample[samples]);
      if (!workA_ || !workB_) {
        // Both buffers go together, so a failed allocation never leaves one without the other.
        workA_.reset();
        workB_.reset();
        throw CVsSSException(E_OUTOFMEMORY);
      }
    }
    capacity_ = capacity;
    if (Bits == 32) {
      format_.SetFloat32(static_cast<DWORD>(sampleRate), static_cast<WORD>(Inputs));
    } else {
      format_.SetPcm(static_cast<DWORD>(sampleRate), static_cast<WORD>(Bits), static_cast<WORD>(Inputs));
    }
    lowPass_.SetFormat(&format_);
    // Without this, the samples of an earlier use would still sound in the first block after a new
    // Setup.
    lowPass_.ResetChannelPairs();
    // cutoff_ remembers the last value passed to the filter, so a repeated Setup with the same
    // cut-off skips the call.
    if (withCutoff && trackCutoff != cutoff_) {
      lowPass_.SetCutoff(static_cast<double>(trackCutoff));
      cutoff_ = trackCutoff;
    }
    prepared_ = true;
  }

  bool Prepared() const { return prepared_; }
  void SetFilterOn(bool on) { filterOn_ = on; }
  bool FilterOn() const { return filterOn_; }

  // Copies the LFE input of the block (input `k` of frame i at source[i x channels + offsets[k]])
  // and runs the low-pass over it, whether or not its output is used; returns the feed to read.
  const Sample* Fill(const Sample* source, size_t channels, const size_t* offsets, size_t frames) {
    Sample* a = workA_.get();
    for (size_t i = 0; i < frames; ++i) {
      for (size_t k = 0; k < Inputs; ++k) a[i * Inputs + k] = source[i * channels + offsets[k]];
    }
    // The copy must come before Process, which overwrites A with the filtered samples.
    if (!filterOn_) std::memcpy(workB_.get(), a, frames * Inputs * sizeof(Sample));
    // The filter carries its history from call to call, so blocks must come in playing order, each
    // once: 25 frames and then 15 give the same feed as 40 at once.
    lowPass_.Process(a, static_cast<DWORD>(frames));
    return filterOn_ ? workA_.get() : workB_.get();
  }

 private:
  LowPassBiquad lowPass_;
  WaveFormat format_;
  LONG capacity_ = 0;
  LONG cutoff_ = 0;
  bool filterOn_ = true;
  bool prepared_ = false;
  std::unique_ptr<Sample[]> workA_;
  std::unique_ptr<Sample[]> workB_;
};

struct NoLfe {};

// One instance per sample format and layout, so the layout is chosen at compile time and the loops
// hold no test for it. Setup may be called again on the same object; it replaces the interfaces
// and buffers it needs.
template <int Bits, size_t Source, size_t Output>
class CTrackMixer final : public CUnknownBase, public ITrackMixer {
  using F = Format<Bits>;
  using Sample = typename F::Sample;
  using Element = typename F::Element;
  static constexpr bool kSurround = Output == 6;
  // The LFE input: a mono source's sample, a stereo source's two, a 5.1 source's LFE channel.
  static constexpr size_t kLfeInputs = Source == 2 ? 2 : 1;
  using Lfe = std::conditional_t<kSurround, LfeFilterState<Bits, kLfeInputs>, NoLfe>;
  // Also the index into lfe_: each loop that applies gains has its own filter, so their histories
  // do not mix.
  enum Path { kConstantPath, kEnvelopePath, kBypassPath };

 public:
  DECLARE_IUNKNOWN

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_ITrackMixer) return ReturnInterface(static_cast<ITrackMixer*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }

  // Keeps the pointer without copying: the block must stay alive until Mix has run and must hold
  // samples of this mixer's format.
  STDMETHODIMP SetSourceBuffer(const void* source) override {
    source_ = static_cast<const Sample*>(source);
    return S_OK;
  }

  // Call this before Setup. Setup prepares the bypass loop when the flag is set by then; a flag
  // set later has no effect on Mix until the next Setup.
  STDMETHODIMP SetPanBypass(BOOL flag) override {
    panBypass_ = flag;
    return S_OK;
  }

  STDMETHODIMP Setup(IUnknown* track, LONG capacity, WORD outputChannels, WORD channelOffset, LONG sampleRate,
                     BOOL applyMix, BOOL useEnvelopes, LONG readerId) override {
    try {
      DoSetup(track, capacity, outputChannels, channelOffset, sampleRate, applyMix, useEnvelopes, readerId);
      return S_OK;
    } catch (const CVsSSException& e) {
      return e.Code();
    }
  }

  STDMETHODIMP Mix(void* accumulation, LONG frames) override {
    // A mixer whose Setup failed part way may lack a buffer its loop needs: it adds nothing.
    if (!ready_) return E_UNEXPECTED;
    if (frames <= 0) frames = 0;
    // A block longer than the buffers that Setup made is cut to them.
    if (frames > capacity_) frames = capacity_;
    // An empty block may come with null pointers.
    if (frames && (!accumulation || !source_)) return E_POINTER;
    Element* acc = static_cast<Element*>(accumulation);
    const size_t n = static_cast<size_t>(frames);
    // Bypass comes before routing and envelopes. The flag alone is not enough, because the loop
    // reads params_ and, for a 5.1 output, a filter that Setup must have prepared.
    if (panBypass_ && bypassReady_) return MixPanBypass(acc, n);
    if (!applyMix_) {
      MixRoute(acc, n);
      return S_OK;
    }
    if (useEnvelopes_) return MixEnvelope(acc, n);
    MixConstant(acc, n);
    return S_OK;
  }

 private:
  // Old state is dropped first and ready_ is set last, so a throw at any step leaves a mixer whose
  // Mix refuses to run. mixSource_ stays null for plain routing, which reads no mix values.
  void DoSetup(IUnknown* track, LONG capacity, WORD outputChannels, WORD channelOffset, LONG sampleRate, BOOL applyMix,
               BOOL useEnvelopes, LONG readerId) {
    capacity_ = capacity > 0 ? capacity : 0;
    outputChannels_ = outputChannels;
    channelOffset_ = channelOffset;
    applyMix_ = applyMix;
    useEnvelopes_ = useEnvelopes;
    bypassReady_ = false;
    ready_ = false;
    positionControl_ = nullptr;
    mixSource_ = nullptr;
    mixRun_ = nullptr;
    sampleSource_ = nullptr;
    if (!track || capacity < 0) throw CVsSSException(E_INVALIDARG);
    // Routed channels must lie inside the output frame: one that would not fit is refused.
    if (!applyMix && static_cast<size_t>(channelOffset) + Source > outputChannels) throw CVsSSException(E_INVALIDARG);
    ComPtr<ITrack> itrack;
    Check(track->QueryInterface(IID_ITrack, itrack.ReleaseAndGetVoidAddressOf()));
    Check(itrack->GetSampleSource(sampleSource_.ReleaseAndGetAddressOf(), readerId));
    if (!sampleSource_) throw CVsSSException(E_POINTER);
    Check(sampleSource_->QueryInterface(IID_IPositionControl, positionControl_.ReleaseAndGetVoidAddressOf()));

    LONG cutoff = 0;
    if (applyMix) {
      LONG mask = 0;
      Check(itrack->GetOutputMask(&mask));
      // Must be stored before ReadStaticGains, which builds the 5.1 gains from it.
      channelMask_ = mask;
      Check(itrack->GetLfeCutoff(&cutoff));
      TakeMixSource(track);
      if (useEnvelopes) {
        AllocateParams();
        PrepareLfe(kEnvelopePath, sampleRate, true, cutoff, itrack->GetLfeFilter() != 0);
      } else {
        // Without envelopes the gains are read here once; a later change of the track's values is
        // heard after the next Setup.
        ReadStaticGains();
        PrepareLfe(kConstantPath, sampleRate, true, cutoff, itrack->GetLfeFilter() != 0);
      }
    } else if (useEnvelopes || panBypass_) {
      TakeMixSource(track);
      AllocateParams();
      PrepareLfe(kBypassPath, sampleRate, false, 0, false);
    }
    // A pan-bypass mixer gets what its loop needs whatever the mode, so it never runs unprepared.
    if (panBypass_) {
      if (!mixSource_) TakeMixSource(track);
      // params_ can survive from an earlier Setup: 64 entries made for an envelope mixer would be
      // too few after a Setup for 128 frames on the constant path, which allocates none itself.
      if (!params_ || paramsCapacity_ != capacity_) AllocateParams();
      if (applyMix) PrepareLfe(kBypassPath, sampleRate, true, cutoff, itrack->GetLfeFilter() != 0);
      bypassReady_ = true;
    }
    ready_ = true;
  }

  void TakeMixSource(IUnknown* track) {
    // Asks the object passed to Setup, not the ITrack obtained from it, so an object that answers
    // for its own mix values but passes ITrack on to another is still heard.
    Check(track->QueryInterface(IID_ITrackMixSource, mixSource_.ReleaseAndGetVoidAddressOf()));
    // Tracks of other makes have no runs: their values are read frame by frame.
    if (FAILED(track->QueryInterface(IID_ITrackMixRun, mixRun_.ReleaseAndGetVoidAddressOf()))) mixRun_ = nullptr;
  }

  void AllocateParams() {
    params_.reset();
    // Stays 0 until the allocation has succeeded, so the size never promises entries that are not
    // there.
    paramsCapacity_ = 0;
    if (capacity_) {
      params_.reset(new (std::nothrow) MixParams[static_cast<size_t>(capacity_)]);
      if (!params_) throw CVsSSException(E_OUTOFMEMORY);
    }
    paramsCapacity_ = capacity_;
  }

  void PrepareLfe(Path path, LONG sampleRate, bool withCutoff, LONG cutoff, bool filterOn) {
    // Other outputs have no LFE channel; their lfe_ is an empty type without these methods.
    if constexpr (kSurround) {
      lfe_[path].Prepare(capacity_, sampleRate, withCutoff, cutoff);
      lfe_[path].SetFilterOn(filterOn);
    }
  }

  // The static values of indexes 0 and 1 (0 to 4 for a 5.1 output), in index order, and the
  // gains of the layout's law.
  void ReadStaticGains() {
    MixParams p = kDefaultParams;
    // The order is the parameter index of GetParam: 0 is the level, 4 the low-frequency value.
    float* fields[5] = {&p.level, &p.leftRight, &p.frontRear, &p.centre, &p.lowFrequency};
    const LONG count = kSurround ? 5 : 2;
    if constexpr (kSurround) {
      for (float& g : gains_) g = 0;
    }
    for (LONG index = 0; index < count; ++index) Check(mixSource_->GetParam(index, fields[index]));
    if constexpr (Output == 1) {
      gains_[0] = p.level;
    } else if constexpr (Output == 2) {
      // For example level 0.5 with leftRight -0.5 gives left 0.5 and right 0.25: a sample of 100
      // adds 50 and 25.
      const StereoGains g = StereoBalanceLaw(p);
      gains_[0] = g.left;
      gains_[1] = g.right;
    } else {
      // At level 1 with leftRight 0.5, frontRear -0.5, centre 0.5 and lowFrequency 1, and all
      // speakers on, the gains are 0.25, 0.5, 0.5, 1, 0.5, 1.
      SurroundGains(p, static_cast<DWORD>(channelMask_), gains_);
    }
  }

  // The track's mix values for every frame of the block, at the positions the reader played
  // them, following its loop. A frame whose values cannot be read gets the static values; the
  // failure is returned and written to the debug output once until the values read again.
  HRESULT EvaluateMixParams(size_t frames) {
    int64_t position = 0, start = 0, end = 0;
    LONG on = 0;
    positionControl_->GetPosition(&position);
    sampleSource_->GetLoopRange(&start, &end);
    sampleSource_->GetLoopFlag(&on);
    // The reader already stands past the block, so its first frame lies `frames` back. At 1003
    // after 10 frames that is 993; in a loop from 1000 to 2000 the frame was really played at
    // 1993.
    int64_t p = position - static_cast<int64_t>(frames);
    if (on && p < start) p += end - start;
    // Pan bypass also comes here without envelopes and then asks the same interface for the static
    // values.
    const LONG useStatic = useEnvelopes_ ? 0 : 1;
    HRESULT failure = S_OK;
    for (size_t i = 0; i < frames;) {
      // The loop's end is exclusive: after the 7 frames from 1993 to 1999, p is 2000 and the other
      // 3 are read from 1000.
      if (on && p >= end) p = start;
      // The frames up to the loop's end read as one run; a run that fails is read frame by frame.
      size_t run = frames - i;
      // The 1 is for a loop range whose end is not past its start: i must still advance, or this
      // loop would never finish.
      if (on) run = p < end ? std::min<size_t>(run, static_cast<size_t>(end - p)) : 1;
      // A failed run does not count as a failure yet; its frames are read again singly, which
      // overwrites what the run may have written.
      if (failure == S_OK && mixRun_ && SUCCEEDED(mixRun_->GetMixParamsRun(p, run, &params_[i], useStatic))) {
        i += run;
        p += static_cast<int64_t>(run);
        continue;
      }
      for (const size_t last = i + run; i < last; ++i, ++p) {
        // After the first failure the source is not asked for per-frame values again in this
        // block. If the fifth of 6 frames fails, frames 0 to 3 keep their own values and 4 and 5
        // take the static ones.
        if (failure == S_OK) {
          const HRESULT hr = mixSource_->GetMixParams(p, &params_[i], useStatic);
          if (SUCCEEDED(hr)) continue;
          failure = hr;
        }
        params_[i] = StaticParams(p);
      }
    }
    if (FAILED(failure) && !failureReported_) {
      char text[128];
      std::snprintf(text, sizeof text, "VsEngine: mix values of a track unreadable (0x%08X); static values used\n",
                    static_cast<unsigned>(failure));
      OutputDebugStringA(text);
    }
    // A block without failure clears the flag, so the next failure is written out again.
    failureReported_ = FAILED(failure);
    return failure;
  }

  // Tries the static set as a whole, then each value by itself, so one unreadable parameter does
  // not cost the other four. It cannot fail: what stays unread keeps its default.
  MixParams StaticParams(int64_t position) {
    MixParams p = kDefaultParams;
    if (SUCCEEDED(mixSource_->GetMixParams(position, &p, 1))) return p;
    // Starts afresh, since the failed call may have changed part of p.
    p = kDefaultParams;
    float* fields[5] = {&p.level, &p.leftRight, &p.frontRear, &p.centre, &p.lowFrequency};
    for (LONG index = 0; index < 5; ++index) {
      float value = 0;
      if (SUCCEEDED(mixSource_->GetParam(index, &value))) *fields[index] = value;
    }
    return p;
  }

  // MixRoute: every source channel by plain addition into its own output channel.
  void MixRoute(Element* acc, size_t frames) {
    const Sample* s = source_;
    // Two channels at offset 2 of a 4-channel frame land in channels 2 and 3; channels 0 and 1 are
    // left alone. Setup has checked that the last one fits.
    Element* e = acc + channelOffset_;
    for (size_t i = 0; i < frames; ++i, s += Source, e += outputChannels_) {
      for (size_t k = 0; k < Source; ++k) F::Add(e[k], s[k]);
    }
  }

  void MixConstant(Element* acc, size_t frames) {
    if constexpr (kSurround) {
      MixSurroundConstant(acc, frames);
    } else if constexpr (Output == 1) {
      const float g = gains_[0];
      if (g == 0.0f) return;
      for (size_t i = 0; i < frames; ++i) {
        // Unity takes the plain addition, which needs no trip through floating point.
        if (g == 1.0f) {
          F::Add(acc[i], source_[i]);
        } else {
          F::MulAdd(acc[i], F::Value(source_[i]), g);
        }
      }
    } else {
      const float gL = gains_[0], gR = gains_[1];
      if (gL == 0.0f && gR == 0.0f) return;
      const Sample* s = source_;
      if (gL == 1.0f && gR == 1.0f) {
        for (size_t i = 0; i < frames; ++i, s += Source) {
          F::Add(acc[2 * i], s[0]);
          // Source - 1 is 0 for mono and 1 for stereo, so the same line feeds the right side from
          // the only sample or from the second.
          F::Add(acc[2 * i + 1], s[Source - 1]);
        }
        return;
      }
      for (size_t i = 0; i < frames; ++i, s += Source) {
        F::MulAdd(acc[2 * i], F::Value(s[0]), gL);
        F::MulAdd(acc[2 * i + 1], F::Value(s[Source - 1]), gR);
      }
    }
  }

  HRESULT MixEnvelope(Element* acc, size_t frames) {
    // A failure does not stop the mix: params_ is filled for every frame either way, and the code
    // goes back to the caller after the block is added.
    const HRESULT hr = EvaluateMixParams(frames);
    if constexpr (kSurround) {
      // The feed is made for the whole block before the frame loop, because the filter runs over
      // consecutive samples.
      const Sample* feed = FillLfe(kEnvelopePath, frames);
      for (size_t i = 0; i < frames; ++i) {
        float g[6];
        SurroundGains(params_[i], static_cast<DWORD>(channelMask_), g);
        AddSurroundFrame(acc + 6 * i, source_ + Source * i, feed, i, g, true, lfe_[kEnvelopePath].FilterOn());
      }
    } else if constexpr (Output == 1) {
      // Mono to mono has no balance, so only the level counts.
      for (size_t i = 0; i < frames; ++i) F::AddTruncated(acc[i], F::Value(source_[i]), params_[i].level);
    } else {
      const Sample* s = source_;
      for (size_t i = 0; i < frames; ++i, s += Source) {
        const StereoGains g = StereoBalanceLaw(params_[i]);
        F::MulAdd(acc[2 * i], F::Value(s[0]), g.left);
        F::MulAdd(acc[2 * i + 1], F::Value(s[Source - 1]), g.right);
      }
    }
    return hr;
  }

  // The frame's volume alone. A mixer set up for routing places the track at its channel offset.
  HRESULT MixPanBypass(Element* acc, size_t frames) {
    const HRESULT hr = EvaluateMixParams(frames);
    const Sample* s = source_;
    // The output frame here may be wider than the source, hence the stride of outputChannels_
    // instead of the layout's own width.
    if (!applyMix_) {
      Element* e = acc + channelOffset_;
      for (size_t i = 0; i < frames; ++i, s += Source, e += outputChannels_) {
        for (size_t k = 0; k < Source; ++k) {
          if (Source == 1) {
            F::AddTruncated(e[k], F::Value(s[k]), params_[i].level);
          } else {
            F::MulAdd(e[k], F::Value(s[k]), params_[i].level);
          }
        }
      }
      return hr;
    }
    if constexpr (kSurround) {
      const Sample* feed = FillLfe(kBypassPath, frames);
      for (size_t i = 0; i < frames; ++i) {
        float g[6];
        // A negative mask lets all six channels through; otherwise bit c opens channel c. 0x05
        // opens 0 and 2, the left front and the centre. Closed channels get gain 0.
        for (size_t c = 0; c < 6; ++c) g[c] = channelMask_ < 0 || (channelMask_ >> c & 1) ? params_[i].level : 0.0f;
        AddSurroundFrame(acc + 6 * i, source_ + Source * i, feed, i, g, true, lfe_[kBypassPath].FilterOn());
      }
    } else if constexpr (Output == 1) {
      for (size_t i = 0; i < frames; ++i) F::AddTruncated(acc[i], F::Value(s[i]), params_[i].level);
    } else {
      for (size_t i = 0; i < frames; ++i, s += Source) {
        F::MulAdd(acc[2 * i], F::Value(s[0]), params_[i].level);
        F::MulAdd(acc[2 * i + 1], F::Value(s[Source - 1]), params_[i].level);
      }
    }
    return hr;
  }

  const Sample* FillLfe(Path path, size_t frames) {
    if constexpr (kSurround) {
      // Fill reads only as many offsets as there are LFE inputs: both for stereo, just the first
      // for mono and 5.1.
      static constexpr size_t kOffsets[2] = {Source == 6 ? kLfe : 0, 1};
      return lfe_[path].Fill(source_, Source, kOffsets, frames);
    } else {
      return nullptr;
    }
  }

  // The six contributions of one frame, in channel order; the LFE line is left out when asked.
  void AddSurroundFrame(Element* e, const Sample* s, const Sample* feed, size_t i, const float* g, bool withLfe,
                        bool filterOn) {
    if constexpr (Source == 1) {
      const double v = F::Value(s[0]);
      F::MulAdd(e[kL], v, g[kL]);
      F::MulAdd(e[kR], v, g[kR]);
      F::MulAdd(e[kC], v, g[kC]);
      if (withLfe) F::MulAdd(e[kLfe], F::Value(feed[i]), g[kLfe]);
      F::MulAdd(e[kLs], v, g[kLs]);
      F::MulAdd(e[kRs], v, g[kRs]);
    } else if constexpr (Source == 2) {
      const double l = F::Value(s[0]), r = F::Value(s[1]);
      // The weight of each stereo half in the LFE depends on whether the feed was filtered, so
      // filterOn must come from the same state that made the feed.
      const float k = StereoLowFrequencyWeight(filterOn);
      // The centre and LFE terms of the two channels are added one after the other, each rounded.
      const float centre = static_cast<float>(static_cast<double>(g[kC]) * kStereoCentreWeight);
      const float lfe = static_cast<float>(static_cast<double>(g[kLfe]) * k);
      F::MulAdd(e[kL], l, g[kL]);
      F::MulAdd(e[kR], r, g[kR]);
      // With integer elements the two steps differ from one: samples 1 and 1 at 0.5 on an empty
      // element give 0 and again 0, where a joint sum would give 1.
      F::MulAdd(e[kC], l, centre);
      F::MulAdd(e[kC], r, centre);
      if (withLfe) {
        F::MulAdd(e[kLfe], F::Value(feed[2 * i]), lfe);
        F::MulAdd(e[kLfe], F::Value(feed[2 * i + 1]), lfe);
      }
      F::MulAdd(e[kLs], l, g[kLs]);
      F::MulAdd(e[kRs], r, g[kRs]);
    } else {
      F::MulAdd(e[kL], F::Value(s[kL]), g[kL]);
      F::MulAdd(e[kR], F::Value(s[kR]), g[kR]);
      F::MulAdd(e[kC], F::Value(s[kC]), g[kC]);
      if (withLfe) F::MulAdd(e[kLfe], F::Value(feed[i]), g[kLfe]);
      F::MulAdd(e[kLs], F::Value(s[kLs]), g[kLs]);
      F::MulAdd(e[kRs], F::Value(s[kRs]), g[kRs]);
    }
  }

  void MixSurroundConstant(Element* acc, size_t frames) {
    if constexpr (kSurround) {
      const Sample* feed = FillLfe(kConstantPath, frames);
      const float* g = gains_;
      // Unity for stereo means centre and LFE at 0, because the plain additions below write
      // neither of them; the other sources need all six gains at 1.
      const bool unity = Source == 2 ? g[0] == 1 && g[1] == 1 && g[2] == 0 && g[3] == 0 && g[4] == 1 && g[5] == 1
                                     : g[0] == 1 && g[1] == 1 && g[2] == 1 && g[3] == 1 && g[4] == 1 && g[5] == 1;
      if (unity) {
        for (size_t i = 0; i < frames; ++i) {
          Element* e = acc + 6 * i;
          const Sample* s = source_ + Source * i;
          if constexpr (Source == 1) {
            F::Add(e[kL], s[0]), F::Add(e[kR], s[0]), F::Add(e[kC], s[0]);
            // Even at unity the LFE comes from the feed, not from s, or the low-pass would be
            // skipped.
            F::Add(e[kLfe], feed[i]);
            F::Add(e[kLs], s[0]), F::Add(e[kRs], s[0]);
          } else if constexpr (Source == 2) {
            F::Add(e[kL], s[0]), F::Add(e[kR], s[1]), F::Add(e[kLs], s[0]), F::Add(e[kRs], s[1]);
          } else {
            F::Add(e[kL], s[kL]), F::Add(e[kR], s[kR]), F::Add(e[kC], s[kC]);
            F::Add(e[kLfe], feed[i]);
            F::Add(e[kLs], s[kLs]), F::Add(e[kRs], s[kRs]);
          }
        }
        return;
      }
      bool any = false;
      for (size_t c = 0; c < 6; ++c) any = any || g[c] != 0.0f;
      if (!any) return;
      const bool withLfe = g[kLfe] != 0.0f;
      const bool filterOn = lfe_[kConstantPath].FilterOn();
      for (size_t i = 0; i < frames; ++i) AddSurroundFrame(acc + 6 * i, source_ + Source * i, feed, i, g, withLfe, filterOn);
    }
  }

  // One filter state per Path for a 5.1 output. For the others the member is empty, and the
  // attribute lets it take no space.
  [[no_unique_address]] std::conditional_t<kSurround, Lfe[3], NoLfe> lfe_;
  LONG capacity_ = 0;
  const Sample* source_ = nullptr;
  std::unique_ptr<MixParams[]> params_;
  // The number of frames params_ has room for; Setup compares it with capacity_ before reusing the
  // array for pan bypass.
  LONG paramsCapacity_ = 0;
  // Fixed gains of the constant path, one per output channel; the per-frame loops do not read
  // them.
  float gains_[Output] = {};
  WORD outputChannels_ = Output;
  WORD channelOffset_ = 0;
  BOOL applyMix_ = 0;
  BOOL useEnvelopes_ = 0;
  BOOL panBypass_ = 0;
  bool bypassReady_ = false;
  bool ready_ = false;
  bool failureReported_ = false;
  LONG channelMask_ = static_cast<LONG>(kAllSpeakers);
  // These references keep the track's objects alive between blocks; Setup releases the old ones
  // before it looks at its arguments.
  ComPtr<IPositionControl> positionControl_;
  ComPtr<ITrackMixSource> mixSource_;
  ComPtr<ITrackMixRun> mixRun_;
  ComPtr<ITrackSampleSource> sampleSource_;
};

template <int Bits>
ITrackMixer* NewForLayout(WORD source, WORD output) {
  // The key holds the source count in the high hex digit and the output count in the low one: 2
  // into 6 is 0x26. The default stands for 6 into 6 alone, as CreateFormatMixer has refused other
  // pairs.
  switch (source << 4 | output) {
    case 0x11: return new (std::nothrow) CTrackMixer<Bits, 1, 1>;
    case 0x12: return new (std::nothrow) CTrackMixer<Bits, 1, 2>;
    case 0x16: return new (std::nothrow) CTrackMixer<Bits, 1, 6>;
    case 0x22: return new (std::nothrow) CTrackMixer<Bits, 2, 2>;
    case 0x26: return new (std::nothrow) CTrackMixer<Bits, 2, 6>;
    default: return new (std::nothrow) CTrackMixer<Bits, 6, 6>;
  }
}

}  // namespace

// Reports errors in two ways: an unsupported width or layout throws CVsSSException, while a null
// `out` or lack of memory comes back as an HRESULT. Callers must be ready for both.
HRESULT CreateFormatMixer(ITrackMixer** out, WORD bitsPerSample, WORD sourceChannels, WORD outputChannels) {
  if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 32) throw CVsSSException(E_INVALIDARG);
  // A source may keep its channel count or spread to more, but is never mixed down: 6 into 2 is
  // refused.
  const bool layout = (sourceChannels == 1 && (outputChannels == 1 || outputChannels == 2 || outputChannels == 6)) ||
                      (sourceChannels == 2 && (outputChannels == 2 || outputChannels == 6)) ||
                      (sourceChannels == 6 && outputChannels == 6);
  if (!layout) throw CVsSSException(E_INVALIDARG);
  if (!out) return E_POINTER;
  *out = nullptr;
  ITrackMixer* mixer = bitsPerSample == 8    ? NewForLayout<8>(sourceChannels, outputChannels)
                       : bitsPerSample == 16 ? NewForLayout<16>(sourceChannels, outputChannels)
                                             : NewForLayout<32>(sourceChannels, outputChannels);
  if (!mixer) return E_OUTOFMEMORY;
  return ReturnInterface(mixer, reinterpret_cast<void**>(out));
}
