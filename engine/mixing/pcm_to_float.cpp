/*
 * Converts packed samples to floats with one routine per sample width. CreatePcmToFloat picks the
 * routine and its byte size together, and CPcmToFloat keeps them for life, so Convert only counts
 * whole frames and makes one call. The routines work on samples and know nothing of channels.
 * Source and destination must not overlap, because the pointers are declared __restrict.
 */
#include "engine/mixing/pcm_to_float.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/unknown_base.h"
#include "common/dsp/vector_clones.h"

namespace {

// The scales are powers of two, so every integer sample converts exactly.
constexpr float k2m7 = 1.0f / 128.0f;
constexpr float k2m15 = 1.0f / 32768.0f;
constexpr float k2m19 = 1.0f / 524288.0f;
constexpr float k2m23 = 1.0f / 8388608.0f;

// 8-bit samples are unsigned with silence at 128: 0 becomes -1.0, 128 becomes 0.0 and 255 becomes
// 127/128.
VS_VECTOR_CLONES void From8(const BYTE* __restrict s, float* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<float>(static_cast<int>(s[i]) - 128) * k2m7;
}
VS_VECTOR_CLONES void From16(const BYTE* __restrict s, float* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int16_t v;
    // Copied bytewise because the source need not be aligned for int16_t.
    std::memcpy(&v, s + 2 * i, 2);
    d[i] = static_cast<float>(v) * k2m15;
  }
}
// The 20 valid bits sit at the top of three bytes; the low 4 bits are dropped.
VS_VECTOR_CLONES void From20(const BYTE* __restrict s, float* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const BYTE* p = s + 3 * i;
    // Only the top byte is signed and carries the sign. Bytes F0 FF 7F give 127 x 4096 + 255 x 16
    // + 15 = 524287, just under 1.0; 00 00 80 gives -524288, exactly -1.0.
    const int32_t v = static_cast<int8_t>(p[2]) * 4096 + p[1] * 16 + (p[0] >> 4);
    d[i] = static_cast<float>(v) * k2m19;
  }
}
VS_VECTOR_CLONES void From24(const BYTE* __restrict s, float* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const BYTE* p = s + 3 * i;
    // FF FF FF gives -65536 + 65280 + 255 = -1, the smallest negative step.
    const int32_t v = static_cast<int8_t>(p[2]) * 65536 + p[1] * 256 + p[0];
    d[i] = static_cast<float>(v) * k2m23;
  }
}
// Floats pass through bit for bit, so values beyond +-1.0 are not clipped here.
void From32(const BYTE* __restrict s, float* __restrict d, size_t n) { std::memcpy(d, s, n * 4); }

using Routine = void (*)(const BYTE* __restrict, float* __restrict, size_t);

class CPcmToFloat final : public CUnknownBase, public IPcmToFloat {
 public:
  CPcmToFloat(Routine routine, DWORD sampleBytes, DWORD channels)
      : routine_(routine), sampleBytes_(sampleBytes), channels_(channels) {}

  DECLARE_IUNKNOWN

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IPcmToFloat) return ReturnInterface(static_cast<IPcmToFloat*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }

  STDMETHODIMP Convert(const void* source, float* destination, DWORD sourceBytes) override {
    const size_t frames = sourceBytes / (sampleBytes_ * channels_);
    if (frames == 0) return S_OK;
    if (!source || !destination) return E_POINTER;
    routine_(static_cast<const BYTE*>(source), destination, frames * channels_);
    return S_OK;
  }

  STDMETHODIMP_(DWORD) GetOutputSize(DWORD sourceBytes) override {
    // The product is taken in 64 bits because sourceBytes x 4 overflows a DWORD from 1 GiB on.
    // Partial frames count here: 10 bytes of 16-bit stereo give 20, while Convert writes two whole
    // frames, 16 bytes.
    return static_cast<DWORD>(static_cast<uint64_t>(sourceBytes) * 4 / sampleBytes_);
  }

 private:
  const Routine routine_;
  const DWORD sampleBytes_;
  const DWORD channels_;
};

}  // namespace

HRESULT CreatePcmToFloat(IPcmToFloat** out, WORD bits, WORD channels) {
  Routine routine = nullptr;
  DWORD bytes = 0;
  switch (bits) {
    case 8: routine = From8, bytes = 1; break;
    case 16: routine = From16, bytes = 2; break;
    case 20: routine = From20, bytes = 3; break;
    case 24: routine = From24, bytes = 3; break;
    case 32: routine = From32, bytes = 4; break;
    default: throw CVsSSException(E_INVALIDARG);
  }
  // Both format checks throw before out is looked at, so a bad format raises even when out is
  // null.
  if (channels != 1 && channels != 2 && channels != 6) throw CVsSSException(E_INVALIDARG);
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* converter = new (std::nothrow) CPcmToFloat(routine, bytes, channels);
  if (!converter) return E_OUTOFMEMORY;
  return ReturnInterface(static_cast<IPcmToFloat*>(converter), reinterpret_cast<void**>(out));
}
