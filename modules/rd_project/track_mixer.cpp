/*
 * Adds blocks of interleaved source samples onto a caller's interleaved accumulators, scaled by
 * one gain per output channel. CreateTrackMixer picks a FormMixer by sample format and channel
 * pair, with Form supplying how samples are loaded and accumulated. Init has to run before Mix,
 * since it fills the gains and, for six outputs, the block buffers and the filter. One and two
 * outputs take the flat path; six outputs go block by block and draw the low-frequency channel
 * from a separate feed that BuildFeed prepares.
 */
#include "modules/rd_project/track_mixer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "common/dsp/low_pass_biquad.h"
#include "common/dsp/sample_engine.h"
#include "common/dsp/speaker_gains.h"
#include "common/stream/stream_exception.h"
#include "common/wave/wave_format.h"
#include "modules/rd_project/wide_accumulate.h"

namespace {

// Positions within a six-channel frame. They index the source, the accumulators and gains_ alike,
// so all three must share this order.
constexpr int kFL = 0, kFR = 1, kC = 2, kLfe = 3, kBL = 4, kBR = 5;

using wide_accumulate::Truncate;

// Sample access and accumulation of each data format.
template <int Bits>
struct Form;

template <class Acc>
struct IntegerAdd {
  // With 32-bit accumulators, 65536 full-scale negative 16-bit samples just fit; nothing clamps
  // the sum here.
  static void Add(Acc& a, int32_t s) { a = static_cast<Acc>(a + s); }
  // Each accumulation truncates toward zero on its own.
  static void MulAdd(Acc& a, int32_t s, float g) {
    // The old total joins before truncation, so the fraction is dropped from the sum, not the
    // product. With a = 10, s = -3 and g = 0.5 the sum is 8.5 and 8 is stored; truncating the
    // product first would give 9.
    a = Truncate<Acc>(static_cast<double>(s) * static_cast<double>(g) + static_cast<double>(a));
  }
};

template <>
struct Form<8> : IntegerAdd<int32_t> {
  using Acc = int32_t;
  using Value = int32_t;
  static constexpr int kBytes = 1;
  // Unsigned bytes are centred on zero so that silence adds nothing: 0 becomes -128, 128 becomes 0
  // and 255 becomes 127.
  static Value Load(const BYTE* p, size_t i) { return static_cast<int32_t>(p[i]) - 128; }
  static void FilterFormat(WaveFormat& f, DWORD rate, WORD channels) { f.SetPcm(rate, 8, channels); }
};

template <>
struct Form<16> : IntegerAdd<int32_t> {
  using Acc = int32_t;
  using Value = int32_t;
  static constexpr int kBytes = 2;
  static Value Load(const BYTE* p, size_t i) {
    int16_t v;
    // Copying the bytes puts no alignment demand on the source pointer.
    std::memcpy(&v, p + 2 * i, 2);
    return v;
  }
  static void FilterFormat(WaveFormat& f, DWORD rate, WORD channels) { f.SetPcm(rate, 16, channels); }
};

// Each sample fills a four-byte word and is used unshifted. Two such words can already exceed 32
// bits, hence the 64-bit accumulator.
template <>
struct Form<20> : IntegerAdd<int64_t> {
  using Acc = int64_t;
  using Value = int32_t;
  static constexpr int kBytes = 4;
  static Value Load(const BYTE* p, size_t i) {
    int32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
  }
  static void LoadRun(const BYTE* p, size_t count, int32_t* out) { std::memcpy(out, p, count * 4); }
  // The filter reads the words at their real width, as 32-bit values.
  static void FilterFormat(WaveFormat& f, DWORD rate, WORD channels) { f.SetPcm(rate, 32, channels); }
};

template <>
struct Form<24> : IntegerAdd<int64_t> {
  using Acc = int64_t;
  using Value = int32_t;
  static constexpr int kBytes = 3;
  static Value Load(const BYTE* p, size_t i) { return sample_forms::Read24(p + 3 * i); }
  // Past the first, each sample is the top three bytes of the word that ends with it.
  static void LoadRun(const BYTE* p, size_t count, int32_t* out) {
    // The first sample is loaded unconditionally below, so an empty run has to leave here.
    if (count == 0) return;
    out[0] = Load(p, 0);
    for (size_t i = 1; i < count; ++i) {
      int32_t v;
      // The read starts on the last byte of the previous sample and stops at the end of this one,
      // so it never passes the end of the run. The first sample has no such preceding byte and
      // goes through Load.
      std::memcpy(&v, p + 3 * i - 1, 4);
      // The shift drops the borrowed low byte and extends the sign: 0xFFFFFE7A becomes -2.
      out[i] = v >> 8;
    }
  }
  static void FilterFormat(WaveFormat& f, DWORD rate, WORD channels) { f.SetPcm(rate, 24, channels); }
};

template <>
struct Form<32> {
  using Acc = float;
  using Value = float;
  static constexpr int kBytes = 4;
  static Value Load(const BYTE* p, size_t i) {
    float v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
  }
  static void Add(Acc& a, float s) { a = a + s; }
  static void MulAdd(Acc& a, float s, float g) {
    // Product and sum are formed in double and rounded to float once.
    a = static_cast<float>(static_cast<double>(s) * static_cast<double>(g) + static_cast<double>(a));
  }
  static void FilterFormat(WaveFormat& f, DWORD rate, WORD channels) { f.SetFloat32(rate, channels); }
};

// One accumulation of s with gain g: exact when g is 1.
template <class F>
inline void Accumulate(typename F::Acc& a, typename F::Value s, float g) {
  // Going around the double arithmetic also keeps 64-bit totals beyond 2^53 exact.
  if (g == 1.0f) {
    F::Add(a, s);
  } else {
    F::MulAdd(a, s, g);
  }
}

template <class F, int In, int Out>
class FormMixer final : public TrackMixer {
 public:
  // Channels of the low-frequency material: both of a stereo source, else one.
  static constexpr int kMaterialChannels = In == 2 ? 2 : 1;

  void Init(DWORD sampleRate, DWORD blockFrames, const MixParams& params, DWORD speakerMask, DWORD cutoffHz,
            bool lowPass) override {
    if constexpr (Out == 1) {
      gains_[0] = params.level;
    } else if constexpr (Out == 2) {
      const StereoGains g = StereoBalanceLaw(params);
      gains_[0] = g.left;
      gains_[1] = g.right;
    } else {
      SurroundGains(params, speakerMask, gains_);
      blockFrames_ = blockFrames;
      // Room for one block of material: 480 frames of 16-bit stereo take 480 * 2 * 2 = 1920 bytes.
      const size_t bytes = static_cast<size_t>(blockFrames) * kMaterialChannels * F::kBytes;
      raw_.assign(bytes, 0);
      filtered_.assign(bytes, 0);
      F::FilterFormat(filterFormat_, sampleRate, kMaterialChannels);
      // The filter receives a pointer to the member, which therefore has to be filled in first.
      filter_.SetFormat(&filterFormat_);
      filter_.ResetChannelPairs();
      filter_.SetCutoff(static_cast<double>(cutoffHz));
      lowPass_ = lowPass;
    }
  }

  // The accumulators must be of the form's Acc type: int32_t for 8 and 16 bits, int64_t for 20 and
  // 24, float for 32. The count is in frames, not samples.
  void Mix(const void* source, DWORD frames, void* accumulators) override {
    const auto* s = static_cast<const BYTE*>(source);
    auto* a = static_cast<typename F::Acc*>(accumulators);
    if constexpr (Out == 6) {
      // The material is held one block at a time.
      while (frames > 0) {
        // With blocks of 480, a call for 1000 frames runs as 480, 480 and 40.
        const DWORD n = frames < blockFrames_ ? frames : blockFrames_;
        // A block size of zero would never reduce the count, so the call ends without mixing.
        if (n == 0) return;
        MixSurround(s, n, a);
        s += static_cast<size_t>(n) * In * F::kBytes;
        a += static_cast<size_t>(n) * Out;
        frames -= n;
      }
    } else {
      MixFlat(s, frames, a);
    }
  }

 private:
  bool AllGains(float value, int count) const {
    for (int i = 0; i < count; ++i) {
      if (gains_[i] != value) return false;
    }
    return true;
  }

  void MixFlat(const BYTE* s, DWORD frames, typename F::Acc* a) {
    if (AllGains(0.0f, Out)) return;
    if (AllGains(1.0f, Out)) {
      for (DWORD i = 0; i < frames; ++i) {
        // A mono source feeds its single sample to every output; otherwise channels pair up by
        // index.
        for (int c = 0; c < Out; ++c) F::Add(a[i * Out + c], F::Load(s, i * In + (In == 1 ? 0 : c)));
      }
      return;
    }
    if constexpr (std::is_same_v<typename F::Acc, int64_t>) {
      // The samples of a stretch laid out as the accumulators take them, for the packed run.
      constexpr DWORD kStretch = 256;
      int32_t taken[kStretch * Out];
      // The run takes two gains. With one output gains_[1] stays zero, so the single gain is
      // passed twice.
      const float g1 = gains_[Out == 1 ? 0 : 1];
      for (DWORD done = 0; done < frames; done += kStretch) {
        const DWORD n = frames - done < kStretch ? frames - done : kStretch;
        // Equal layouts can be loaded in one run; mono to stereo needs each sample written twice.
        if constexpr (In == Out) {
          F::LoadRun(s + static_cast<size_t>(done) * In * F::kBytes, static_cast<size_t>(n) * In, taken);
        } else {
          for (DWORD i = 0; i < n; ++i) {
            for (int c = 0; c < Out; ++c) taken[i * Out + c] = F::Load(s, (done + i) * In);
          }
        }
        wide_accumulate::MulAddRun(a + static_cast<size_t>(done) * Out, taken, static_cast<size_t>(n) * Out,
                                   gains_[0], g1);
      }
      return;
    }
    for (DWORD i = 0; i < frames; ++i) {
      for (int c = 0; c < Out; ++c) {
        F::MulAdd(a[i * Out + c], F::Load(s, i * In + (In == 1 ? 0 : c)), gains_[c]);
      }
    }
  }

  // The low-frequency material of the block: copied raw when the filter is off, filtered always.
  const BYTE* BuildFeed(const BYTE* s, DWORD n) {
    // A six-channel source supplies its own low-frequency channel; mono and stereo supply their
    // channels from the first on.
    const int source = In == 6 ? kLfe : 0;
    const size_t sampleBytes = F::kBytes;
    for (DWORD i = 0; i < n; ++i) {
      for (int c = 0; c < kMaterialChannels; ++c) {
        std::memcpy(filtered_.data() + (static_cast<size_t>(i) * kMaterialChannels + c) * sampleBytes,
                    s + (static_cast<size_t>(i) * In + source + c) * sampleBytes, sampleBytes);
      }
    }
    // The copy has to precede the filter, which works in place on filtered_.
    if (!lowPass_) std::memcpy(raw_.data(), filtered_.data(), static_cast<size_t>(n) * kMaterialChannels * sampleBytes);
    filter_.Process(filtered_.data(), n);
    // The pointer is good only until the next block overwrites the buffers.
    return lowPass_ ? filtered_.data() : raw_.data();
  }

  void MixSurround(const BYTE* s, DWORD n, typename F::Acc* a) {
    // This return comes before BuildFeed, so a silent mixer does not run the filter either.
    if (AllGains(0.0f, 6)) return;
    const BYTE* feed = BuildFeed(s, n);
    const float* g = gains_;
    if constexpr (In == 1) {
      if (AllGains(1.0f, 6)) {
        for (DWORD i = 0; i < n; ++i) {
          const auto v = F::Load(s, i);
          typename F::Acc* o = a + i * 6;
          F::Add(o[kFL], v), F::Add(o[kFR], v), F::Add(o[kC], v), F::Add(o[kBL], v), F::Add(o[kBR], v);
          F::Add(o[kLfe], F::Load(feed, i));
        }
        return;
      }
      for (DWORD i = 0; i < n; ++i) {
        const auto v = F::Load(s, i);
        typename F::Acc* o = a + i * 6;
        for (int k : {kFL, kFR, kC, kBL, kBR}) Accumulate<F>(o[k], v, g[k]);
        if (g[kLfe] != 0.0f) Accumulate<F>(o[kLfe], F::Load(feed, i), g[kLfe]);
      }
    } else if constexpr (In == 2) {
      // Left and right go to front and back unchanged, with centre and low-frequency outputs left
      // untouched.
      if (g[kFL] == 1.0f && g[kFR] == 1.0f && g[kBL] == 1.0f && g[kBR] == 1.0f && g[kC] == 0.0f && g[kLfe] == 0.0f) {
        for (DWORD i = 0; i < n; ++i) {
          const auto l = F::Load(s, 2 * i);
          const auto r = F::Load(s, 2 * i + 1);
          typename F::Acc* o = a + i * 6;
          F::Add(o[kFL], l), F::Add(o[kBL], l), F::Add(o[kFR], r), F::Add(o[kBR], r);
        }
        return;
      }
      // Both sides enter the centre as separate accumulations, so integer forms truncate twice.
      // With l = r = 3 and a weighted gain of 0.5, a zero total goes to 1 and then to 2, not 3.
      const float centre = static_cast<float>(static_cast<double>(g[kC]) * kStereoCentreWeight);
      const float lfe = static_cast<float>(static_cast<double>(g[kLfe]) * StereoLowFrequencyWeight(lowPass_));
      for (DWORD i = 0; i < n; ++i) {
        const auto l = F::Load(s, 2 * i);
        const auto r = F::Load(s, 2 * i + 1);
        typename F::Acc* o = a + i * 6;
        Accumulate<F>(o[kFL], l, g[kFL]);
        Accumulate<F>(o[kFR], r, g[kFR]);
        Accumulate<F>(o[kC], l, centre);
        Accumulate<F>(o[kC], r, centre);
        Accumulate<F>(o[kBL], l, g[kBL]);
        Accumulate<F>(o[kBR], r, g[kBR]);
        // The test is on the gain before weighting.
        if (g[kLfe] != 0.0f) {
          Accumulate<F>(o[kLfe], F::Load(feed, 2 * i), lfe);
          Accumulate<F>(o[kLfe], F::Load(feed, 2 * i + 1), lfe);
        }
      }
    } else {
      if (AllGains(1.0f, 6)) {
        for (DWORD i = 0; i < n; ++i) {
          typename F::Acc* o = a + i * 6;
          // The low-frequency channel is left out of this list because it comes from the feed,
          // which may be filtered.
          for (int k : {kFL, kFR, kC, kBL, kBR}) F::Add(o[k], F::Load(s, i * 6 + k));
          F::Add(o[kLfe], F::Load(feed, i));
        }
        return;
      }
      for (DWORD i = 0; i < n; ++i) {
        typename F::Acc* o = a + i * 6;
        for (int k : {kFL, kFR, kC, kBL, kBR}) Accumulate<F>(o[k], F::Load(s, i * 6 + k), g[k]);
        if (g[kLfe] != 0.0f) Accumulate<F>(o[kLfe], F::Load(feed, i), g[kLfe]);
      }
    }
  }

  // Flat layouts use only the first Out entries; the rest stay zero.
  float gains_[6] = {};
  DWORD blockFrames_ = 0;
  std::vector<BYTE> raw_;
  std::vector<BYTE> filtered_;
  // Declared before filter_, so it outlives the filter that was given its address.
  WaveFormat filterFormat_;
  LowPassBiquad filter_;
  bool lowPass_ = false;
};

// No pair reduces the channel count. An unsupported pair throws, while a failed allocation of the
// mixer yields a null pointer, so callers have to handle both.
template <class F>
std::unique_ptr<TrackMixer> ForPair(int in, int out) {
  TrackMixer* made = nullptr;
  if (in == 1 && out == 1) made = new (std::nothrow) FormMixer<F, 1, 1>();
  else if (in == 1 && out == 2) made = new (std::nothrow) FormMixer<F, 1, 2>();
  else if (in == 2 && out == 2) made = new (std::nothrow) FormMixer<F, 2, 2>();
  else if (in == 1 && out == 6) made = new (std::nothrow) FormMixer<F, 1, 6>();
  else if (in == 2 && out == 6) made = new (std::nothrow) FormMixer<F, 2, 6>();
  else if (in == 6 && out == 6) made = new (std::nothrow) FormMixer<F, 6, 6>();
  else throw CVsSSException(E_INVALIDARG);
  return std::unique_ptr<TrackMixer>(made);
}

}  // namespace

// The depth selects the sample form as well as its size: 32 means float samples, and 20 means
// four-byte integer words. Other depths throw E_INVALIDARG.
std::unique_ptr<TrackMixer> CreateTrackMixer(int bits, int sourceChannels, int outputChannels) {
  switch (bits) {
    case 8: return ForPair<Form<8>>(sourceChannels, outputChannels);
    case 16: return ForPair<Form<16>>(sourceChannels, outputChannels);
    case 20: return ForPair<Form<20>>(sourceChannels, outputChannels);
    case 24: return ForPair<Form<24>>(sourceChannels, outputChannels);
    case 32: return ForPair<Form<32>>(sourceChannels, outputChannels);
    default: throw CVsSSException(E_INVALIDARG);
  }
}
