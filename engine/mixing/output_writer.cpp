/*
 * Turns interleaved float frames into device samples, with sample width, channel layout and planar
 * or interleaved placement fixed at compile time. CreateOutputWriter checks its arguments, then
 * picks the matching template instance through NewForBits and NewForLayout. Write then takes each
 * output sample from FoldState, applies the gain and stores it through FloatToPcm, so the inner
 * loop makes no choice of format.
 */
#include "engine/mixing/output_writer.h"

#include <cstring>
#include <new>

#include "engine/core/unknown_base.h"
#include "engine/mixing/down_mix_matrix.h"
#include "engine/mixing/float_to_pcm.h"

namespace {

enum class Layout { Stereo, Surround, DownMix };

template <Layout L>
constexpr size_t kSourceChannels = L == Layout::Stereo ? 2 : 6;
template <Layout L>
constexpr size_t kOutputChannels = L == Layout::Surround ? 6 : 2;

// Holds the matrix only where the layout folds.
template <Layout L>
struct FoldState {
  float Sample(const float* frame, size_t channel) const { return frame[channel]; }
};
// Each output channel is computed from the whole six-channel source frame, which is why Sample
// takes the frame and not a single value.
template <>
struct FoldState<Layout::DownMix> {
  DownMixMatrix matrix;
  float Sample(const float* frame, size_t channel) const { return matrix.Fold(static_cast<int>(channel), frame); }
};

template <int Bits, Layout L, bool Planar>
class COutputWriter final : public CUnknownBase, public IOutputWriter {
  using Pcm = mixing::FloatToPcm<Bits>;
  static constexpr size_t kIn = kSourceChannels<L>;
  static constexpr size_t kOut = kOutputChannels<L>;

 public:
  DECLARE_IUNKNOWN

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IOutputWriter) return ReturnInterface(static_cast<IOutputWriter*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }

  STDMETHODIMP Write(const float* source, BYTE* destination, DWORD sourceBytes, float gain) override {
    // The division drops a trailing partial frame. An empty block succeeds before the pointers are
    // checked, so null pointers are accepted with it.
    const size_t frames = sourceBytes / (4 * kIn);
    if (frames == 0) return S_OK;
    if (!destination || (gain != 0.0f && !source)) return E_POINTER;
    if (gain == 0.0f) {
      // Silence is one repeated byte, and both placements fill the same total size, so a single
      // fill serves interleaved and planar alike.
      std::memset(destination, Pcm::kSilenceByte, frames * kOut * Pcm::kBytes);
      return S_OK;
    }
    // Interleaved: the next sample follows; planar: the same frame of the next channel block.
    const size_t channelStep = Planar ? frames * Pcm::kBytes : Pcm::kBytes;
    // For 100 stereo frames of 16 bits, frame 3 of channel 1 lands at 3 x 4 + 2 = 14 interleaved,
    // and at 3 x 2 + 200 = 206 planar.
    const size_t frameStep = Planar ? Pcm::kBytes : kOut * Pcm::kBytes;
    for (size_t i = 0; i < frames; ++i) {
      const float* frame = source + i * kIn;
      BYTE* at = destination + i * frameStep;
      for (size_t c = 0; c < kOut; ++c, at += channelStep) {
        Pcm::Store(at, mixing::ApplyGain(fold_.Sample(frame, c), gain));
      }
    }
    return S_OK;
  }

 private:
  FoldState<L> fold_;
};

template <int Bits, bool Planar>
IOutputWriter* NewForLayout(WORD channels, BOOL downMix) {
  // Tested before downMix, so a stereo source ignores that flag.
  if (channels == 2) return new (std::nothrow) COutputWriter<Bits, Layout::Stereo, Planar>;
  if (downMix) return new (std::nothrow) COutputWriter<Bits, Layout::DownMix, Planar>;
  return new (std::nothrow) COutputWriter<Bits, Layout::Surround, Planar>;
}

template <bool Planar>
IOutputWriter* NewForBits(WORD bits, WORD channels, BOOL downMix) {
  switch (bits) {
    case 8: return NewForLayout<8, Planar>(channels, downMix);
    case 16: return NewForLayout<16, Planar>(channels, downMix);
    case 20: return NewForLayout<20, Planar>(channels, downMix);
    case 24: return NewForLayout<24, Planar>(channels, downMix);
    // Stands for 32 only because CreateOutputWriter has already refused every other width; a new
    // width needs its own case here as well as in that check.
    default: return NewForLayout<32, Planar>(channels, downMix);
  }
}

}  // namespace

HRESULT CreateOutputWriter(IOutputWriter** out, WORD bits, WORD channels, BOOL downMix, BOOL planar) {
  const bool bitsOk = bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32;
  if (!bitsOk || (channels != 2 && channels != 6)) throw CVsSSException(E_INVALIDARG);
  if (!out) return E_POINTER;
  IOutputWriter* writer = planar ? NewForBits<true>(bits, channels, downMix) : NewForBits<false>(bits, channels, downMix);
  if (!writer) return E_OUTOFMEMORY;
  return ReturnInterface(writer, reinterpret_cast<void**>(out));
}
