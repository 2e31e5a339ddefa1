/*
 * Holds the running sum of a block and converts it to output samples. The factory picks a class
 * instance by bit depth, whose Format supplies the element type and two converters, one for gain
 * exactly 1 and an extended-precision one for other gains. Init sets channels, capacity and gain;
 * after that, each block goes through GetBuffer, which zeroes the sum, the caller's additions, and
 * Write. Without GetBuffer, Write would convert leftover or uninitialised elements.
 */
#include "engine/mixing/mix_accumulator.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/unknown_base.h"
#include "common/dsp/vector_clones.h"

namespace {

// The master gain in extended precision, rounded half away from zero.
inline long double ScaleRounded(int32_t element, float gain) {
  const long double v = static_cast<long double>(element) * gain;
  // Only adds the half; truncation in the callers finishes the rounding: -2.5 becomes -3.0, then
  // -3, and 2.4 becomes 2.9, then 2.
  return v > 0 ? v + 0.5L : v < 0 ? v - 0.5L : v;
}

VS_VECTOR_CLONES void Write8Unity(const int32_t* __restrict e, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Elements are signed around 0, so the limits apply before the offset: a sum of 200 becomes
    // 127 and is stored as 255.
    const int32_t v = e[i] > 127 ? 127 : e[i] < -128 ? -128 : e[i];
    d[i] = static_cast<BYTE>(v + 128);
  }
}
void Write8Scaled(const int32_t* e, BYTE* d, size_t n, float gain) {
  for (size_t i = 0; i < n; ++i) {
    // The truncation must come before the offset, since on the shifted, positive value it would
    // round down: element -5 at gain 0.25 gives -1.75, then -1, stored as 127, where truncating
    // last would give 126.
    const long double v = std::trunc(ScaleRounded(e[i], gain)) + 128;
    d[i] = v > 255 ? 255 : v < 0 ? 0 : static_cast<BYTE>(v);
  }
}

VS_VECTOR_CLONES void Write16Unity(const int32_t* __restrict e, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int16_t v = static_cast<int16_t>(e[i] > 32767 ? 32767 : e[i] < -32768 ? -32768 : e[i]);
    std::memcpy(d + 2 * i, &v, 2);
  }
}
void Write16Scaled(const int32_t* e, BYTE* d, size_t n, float gain) {
  for (size_t i = 0; i < n; ++i) {
    const long double v = ScaleRounded(e[i], gain);
    // Limited before it becomes an integer, so a large sum cannot wrap.
    const int16_t s = v >= 32767 ? 32767 : v <= -32768 ? -32768 : static_cast<int16_t>(v);
    std::memcpy(d + 2 * i, &s, 2);
  }
}

// NaN, neither above -1 nor at or above 1, takes the minimum as in the float output writers.
inline float ClipFloat(float v) { return v >= 1.0f ? 1.0f : !(v > -1.0f) ? -1.0f : v; }

VS_VECTOR_CLONES void WriteFloatUnity(const float* __restrict e, BYTE* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float v = ClipFloat(e[i]);
    std::memcpy(d + 4 * i, &v, 4);
  }
}
void WriteFloatScaled(const float* e, BYTE* d, size_t n, float gain) {
  for (size_t i = 0; i < n; ++i) {
    const long double v = static_cast<long double>(e[i]) * gain;
    // Compared while still in extended precision, then narrowed once; no half is added, as the
    // output is not an integer.
    const float f = v >= 1 ? 1.0f : !(v > -1) ? -1.0f : static_cast<float>(v);
    std::memcpy(d + 4 * i, &f, 4);
  }
}

template <WORD Bits>
struct Format;
template <>
struct Format<8> {
  using Element = int32_t;
  static constexpr size_t kBytes = 1;
  static constexpr BYTE kSilence = 0x80;
  static void Unity(const Element* e, BYTE* d, size_t n) { Write8Unity(e, d, n); }
  static void Scaled(const Element* e, BYTE* d, size_t n, float g) { Write8Scaled(e, d, n, g); }
};
template <>
struct Format<16> {
  using Element = int32_t;
  static constexpr size_t kBytes = 2;
  static constexpr BYTE kSilence = 0;
  static void Unity(const Element* e, BYTE* d, size_t n) { Write16Unity(e, d, n); }
  static void Scaled(const Element* e, BYTE* d, size_t n, float g) { Write16Scaled(e, d, n, g); }
};
template <>
struct Format<32> {
  using Element = float;
  static constexpr size_t kBytes = 4;
  static constexpr BYTE kSilence = 0;
  static void Unity(const Element* e, BYTE* d, size_t n) { WriteFloatUnity(e, d, n); }
  static void Scaled(const Element* e, BYTE* d, size_t n, float g) { WriteFloatScaled(e, d, n, g); }
};

template <WORD Bits>
class CMixAccumulator final : public CUnknownBase, public IMixAccumulator {
  using F = Format<Bits>;
  using Element = typename F::Element;

 public:
  DECLARE_IUNKNOWN

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IMixAccumulator) return ReturnInterface(static_cast<IMixAccumulator*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }

  STDMETHODIMP Init(WORD channels, LONG capacity, float masterGain) override {
    // Checked before anything changes, so a negative capacity leaves the previous buffer, channels
    // and gain in use.
    if (capacity < 0) return E_INVALIDARG;
    // The old buffer is freed first, so two never exist at once. Capacity stays 0 until the new
    // one is allocated, so after a failure Write gives silence.
    buffer_.reset();
    channels_ = channels;
    capacity_ = 0;
    const size_t elements = static_cast<size_t>(channels) * static_cast<size_t>(capacity);
    // Zero channels or zero capacity succeeds without a buffer.
    if (elements) {
      buffer_.reset(new (std::nothrow) Element[elements]);
      if (!buffer_) return E_OUTOFMEMORY;
    }
    capacity_ = capacity;
    masterGain_ = masterGain;
    return S_OK;
  }

  STDMETHODIMP Write(void* destination, LONG frames) override {
    if (frames <= 0) return S_OK;
    if (!destination) return E_POINTER;
    BYTE* to = static_cast<BYTE*>(destination);
    // With capacity 100 and 120 stereo frames, 200 samples are converted here and the last 40 are
    // filled with silence below.
    const size_t held = frames < capacity_ ? static_cast<size_t>(frames) : static_cast<size_t>(capacity_);
    const size_t samples = held * channels_;
    if (masterGain_ == 0.0f || !buffer_) {
      std::memset(to, F::kSilence, samples * F::kBytes);
    } else if (masterGain_ == 1.0f) {
      F::Unity(buffer_.get(), to, samples);
    } else {
      F::Scaled(buffer_.get(), to, samples, masterGain_);
    }
    // The buffer holds no more: the rest of the block is silence, never what the block held.
    const size_t total = static_cast<size_t>(frames) * channels_;
    std::memset(to + samples * F::kBytes, F::kSilence, (total - samples) * F::kBytes);
    return S_OK;
  }

  STDMETHODIMP GetBuffer(void** buffer) override {
    if (!buffer) return E_POINTER;
    // All-zero bytes mean 0 for both element types. The object keeps ownership, and the next Init
    // with a non-negative capacity frees this memory.
    if (buffer_) std::memset(buffer_.get(), 0, static_cast<size_t>(channels_) * capacity_ * sizeof(Element));
    *buffer = buffer_.get();
    return S_OK;
  }

 private:
  std::unique_ptr<Element[]> buffer_;
  float masterGain_ = 1.0f;
  WORD channels_ = 0;
  LONG capacity_ = 0;
};

}  // namespace

HRESULT CreateMixAccumulator(IMixAccumulator** out, WORD bitsPerSample) {
  // Thrown before `out` is checked; it also leaves 32 as the sole value that can reach the default
  // case.
  if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 32) throw CVsSSException(E_INVALIDARG);
  if (!out) return E_POINTER;
  *out = nullptr;
  IMixAccumulator* accumulator = nullptr;
  switch (bitsPerSample) {
    case 8: accumulator = new (std::nothrow) CMixAccumulator<8>; break;
    case 16: accumulator = new (std::nothrow) CMixAccumulator<16>; break;
    default: accumulator = new (std::nothrow) CMixAccumulator<32>; break;
  }
  if (!accumulator) return E_OUTOFMEMORY;
  return ReturnInterface(accumulator, reinterpret_cast<void**>(out));
}
