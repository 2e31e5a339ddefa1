/*
 * Turns planar float blocks into interleaved output frames, with one template instance per sample
 * width and channel count. The factory checks the format and picks the instance. Both write entry
 * points fill silence at gain 0 and otherwise share one conversion loop, compiled with or without
 * peak tracking. Set the channel map before writing: while it is empty, the whole output is
 * silence.
 */
#include "engine/mixing/channel_writer.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/unknown_base.h"
#include "engine/mixing/float_to_pcm.h"

namespace {

template <int Bits, size_t Channels>
class CChannelWriter final : public CUnknownBase, public IChannelWriter {
  using Pcm = mixing::FloatToPcm<Bits>;

 public:
  DECLARE_IUNKNOWN

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IChannelWriter) return ReturnInterface(static_cast<IChannelWriter*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }

  STDMETHODIMP SetChannelMap(const LONG* map, DWORD count) override {
    if (count && !map) return E_POINTER;
    // Given the writer's own storage, assign would read from the vector it is replacing, which it
    // does not allow.
    if (map == map_.data()) return S_OK;
    map_.assign(map, map + count);
    return S_OK;
  }

  STDMETHODIMP WriteWithPeaks(const float* source, BYTE* destination, DWORD frames, float gain, float* peaks) override {
    // Peaks cover one call, so they restart here; at a non-zero gain, a failed or empty call
    // reports zeros.
    for (float& peak : peaks_) peak = 0;
    if (gain == 0.0f) return Silence(destination, frames);
    const HRESULT hr = Convert<true>(source, destination, frames, gain);
    if (peaks) std::memcpy(peaks, peaks_, sizeof peaks_);
    return hr;
  }

  STDMETHODIMP Write(const float* source, BYTE* destination, DWORD frames, float gain) override {
    if (gain == 0.0f) return Silence(destination, frames);
    return Convert<false>(source, destination, frames, gain);
  }

 private:
  HRESULT Silence(BYTE* destination, DWORD frames) {
    if (frames == 0) return S_OK;
    if (!destination) return E_POINTER;
    std::memset(destination, Pcm::kSilenceByte, static_cast<size_t>(frames) * Channels * Pcm::kBytes);
    return S_OK;
  }

  template <bool Peaks>
  HRESULT Convert(const float* source, BYTE* destination, DWORD frames, float gain) {
    if (frames == 0) return S_OK;
    if (!source || !destination) return E_POINTER;
    // A channel the map leaves out, or names below 0, would read outside the source blocks.
    const float* block[Channels];
    for (size_t c = 0; c < Channels; ++c) {
      const LONG k = c < map_.size() ? map_[c] : -1;
      // Source blocks lie end to end, `frames` floats each: with frames = 480 and map {1, 0},
      // output 0 reads from source + 480 and output 1 from source. `frames` must therefore be the
      // full block length, not a part of it.
      block[c] = k >= 0 ? source + static_cast<size_t>(k) * frames : nullptr;
    }
    BYTE* at = destination;
    for (DWORD i = 0; i < frames; ++i) {
      for (size_t c = 0; c < Channels; ++c, at += Pcm::kBytes) {
        if (!block[c]) {
          std::memset(at, Pcm::kSilenceByte, Pcm::kBytes);
          continue;
        }
        const float y = mixing::ApplyGain(block[c][i], gain);
        Pcm::Store(at, y);
        if constexpr (Peaks) {
          // Measured before Store clips: 0.75 at gain 2 is stored as full scale but counts as 1.5.
          // A NaN fails the comparison.
          const float magnitude = std::fabs(y);
          if (magnitude > peaks_[c]) peaks_[c] = magnitude;
        }
      }
    }
    return S_OK;
  }

  std::vector<LONG> map_;
  float peaks_[Channels] = {};
};

template <int Bits>
IChannelWriter* NewForChannels(WORD channels) {
  if (channels == 1) return new (std::nothrow) CChannelWriter<Bits, 1>;
  if (channels == 2) return new (std::nothrow) CChannelWriter<Bits, 2>;
  return new (std::nothrow) CChannelWriter<Bits, 6>;
}

}  // namespace

HRESULT CreateChannelWriter(IChannelWriter** out, WORD bits, WORD channels, BOOL flag) {
  if (!flag) return E_OUTOFMEMORY;
  const bool bitsOk = bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32;
  // Throws before `out` is looked at. The last branches of the switch and of NewForChannels rely
  // on this check, taking 32 bits and 6 channels untested.
  if (!bitsOk || (channels != 1 && channels != 2 && channels != 6)) throw CVsSSException(E_INVALIDARG);
  if (!out) return E_POINTER;
  IChannelWriter* writer = nullptr;
  switch (bits) {
    case 8: writer = NewForChannels<8>(channels); break;
    case 16: writer = NewForChannels<16>(channels); break;
    case 20: writer = NewForChannels<20>(channels); break;
    case 24: writer = NewForChannels<24>(channels); break;
    default: writer = NewForChannels<32>(channels); break;
  }
  if (!writer) return E_OUTOFMEMORY;
  return ReturnInterface(writer, reinterpret_cast<void**>(out));
}
