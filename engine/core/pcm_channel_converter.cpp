/*
 * Rearranges interleaved PCM channels by a map, copying whole samples without changing their
 * values. CreatePcmConverter checks the format and picks a template instance whose unit size and
 * channel counts are fixed at compile time. A map has to be set next, since until SetChannelMap
 * runs Convert writes only silence.
 */
#include "engine/core/pcm_channel_converter.h"

#include <cstring>
#include <new>

#include "engine/core/unknown_base.h"

namespace {

// One member of the family for each unit size and channel layout.
template <size_t Unit, size_t Source, size_t Target>
class CPcmConverter final : public CUnknownBase, public IPcmConverter {
 public:
  CPcmConverter() {
    for (LONG& entry : map_) entry = -1;
  }

  DECLARE_IUNKNOWN

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IPcmConverter) return ReturnInterface(static_cast<IPcmConverter*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }

  // The map needs one entry per target channel, naming the source channel to copy. From 2 to 6
  // channels, 0, 1, -1, -1, -1, -1 fills the first two and silences the rest.
  STDMETHODIMP SetChannelMap(const LONG* map) override {
    if (!map) return E_POINTER;
    bool identity = Source == Target;
    for (size_t j = 0; j < Target; ++j) {
      map_[j] = map[j];
      identity = identity && map[j] == static_cast<LONG>(j);
    }
    remap_ = !identity;
    return S_OK;
  }

  STDMETHODIMP Convert(const void* source, void* destination, DWORD bytes) override {
    if (!bytes) return S_OK;
    if (!source || !destination) return E_POINTER;
    if (!remap_) {
      // Nothing to rearrange, so the block goes over whole. Source and destination may overlap
      // here, but the loop below needs them apart.
      std::memmove(destination, source, bytes);
      return S_OK;
    }
    // `bytes` counts source data, and a partial last frame is dropped: 402 bytes of 16-bit stereo
    // make 100 frames, which need 1200 bytes of room at six channels.
    const size_t frames = bytes / (Unit * Source);
    const auto* from = static_cast<const BYTE*>(source);
    auto* to = static_cast<BYTE*>(destination);
    for (size_t frame = 0; frame < frames; ++frame, from += Unit * Source, to += Unit * Target) {
      for (size_t j = 0; j < Target; ++j) {
        if (map_[j] >= 0 && static_cast<size_t>(map_[j]) < Source) {
          std::memcpy(to + j * Unit, from + static_cast<size_t>(map_[j]) * Unit, Unit);
        } else {
          std::memset(to + j * Unit, Unit == 1 ? 0x80 : 0, Unit);  // 128 for unsigned 8-bit, else zeros
        }
      }
    }
    return S_OK;
  }

 private:
  LONG map_[Target] = {};
  bool remap_ = true;
};

template <size_t Unit, size_t Source>
IPcmConverter* NewForTarget(WORD target) {
  if (target == 2) return new (std::nothrow) CPcmConverter<Unit, Source, 2>;
  // Whatever isn't 2 becomes 6, which relies on CreatePcmConverter having checked the count.
  return new (std::nothrow) CPcmConverter<Unit, Source, 6>;
}

template <size_t Unit>
IPcmConverter* NewForLayout(WORD source, WORD target) {
  if (source == 1) return NewForTarget<Unit, 1>(target);
  if (source == 2) return NewForTarget<Unit, 2>(target);
  return NewForTarget<Unit, 6>(target);
}

}  // namespace

HRESULT CreatePcmConverter(IPcmConverter** out, WORD width, WORD sourceChannels, WORD targetChannels) {
  const bool widthOk = width == 0 || width == 8 || width == 16 || width == 20 || width == 24 || width == 32;
  const bool sourceOk = sourceChannels == 1 || sourceChannels == 2 || sourceChannels == 6;
  const bool targetOk = targetChannels == 2 || targetChannels == 6;
  // An unsupported format throws, even when `out` is null, whereas a null `out` or a failed
  // allocation comes back as a code.
  if (!widthOk || !sourceOk || !targetOk) throw CVsSSException(E_INVALIDARG);
  if (!out) return E_POINTER;
  *out = nullptr;
  IPcmConverter* converter = nullptr;
  switch (width) {
    case 0: converter = NewForLayout<8>(sourceChannels, targetChannels); break;
    case 8: converter = NewForLayout<1>(sourceChannels, targetChannels); break;
    case 16: converter = NewForLayout<2>(sourceChannels, targetChannels); break;
    // 20, 24 and 32 bits land here, so 20- and 24-bit samples have to come in 4-byte units.
    default: converter = NewForLayout<4>(sourceChannels, targetChannels); break;
  }
  if (!converter) return E_OUTOFMEMORY;
  return ReturnInterface(converter, reinterpret_cast<void**>(out));
}
