/*
 * Gathers the mixed samples of one block and writes them out clipped to the render format's range.
 * The caller picks a bus by bits with CreateMixBus, sizes it with Init, then for each block calls
 * ClearAndGet, lets the tracks add into the returned array and calls Output. In between, the
 * accumulators hold the running sum, so clipping happens once, after the last track.
 */
#include "modules/rd_project/mix_bus.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/dsp/sample_engine.h"
#include "common/stream/stream_exception.h"
#include "kernel/errors.h"

namespace {

template <class T>
T Clamp(T v, T low, T high) {
  return v < low ? low : v > high ? high : v;
}

// gain x v to the nearest integer, halves away from zero, limited to what 64 bits hold.
int64_t Scaled(double gain, double v) {
  double x = std::round(gain * v);
  // A NaN fails the first comparison and becomes -9.2e18, so the cast below never meets a value it
  // can't represent.
  x = x >= -9.2e18 ? x : -9.2e18;
  x = x <= 9.2e18 ? x : 9.2e18;
  return static_cast<int64_t>(x);
}

// Acc must be wide enough for the sum of the tracks: at 16 bits an int32_t just holds 65536
// samples of -32768, which make -2^31.
template <class Acc, int Bits>
class FormBus final : public MixBus {
 public:
  HRESULT Init(int channels, DWORD frames, float gain) override {
    try {
      // Allocated before the other fields change, so when memory runs out Frames() stays as it
      // was.
      accumulators_.assign(static_cast<size_t>(frames) * static_cast<size_t>(channels), Acc{});
    } catch (const std::bad_alloc&) {
      accumulators_.clear();
      return E_OUTOFMEMORY;
    }
    channels_ = channels;
    frames_ = frames;
    gain_ = gain;
    return S_OK;
  }

  DWORD Frames() const override { return frames_; }

  void* ClearAndGet() override {
    std::memset(accumulators_.data(), 0, accumulators_.size() * sizeof(Acc));
    return accumulators_.data();
  }

  void Output(void* destination, DWORD frames) override {
    // The destination is left untouched here, so the caller has to fill it with silence first.
    if (gain_ == 0.0f || frames > frames_) return;
    auto* out = static_cast<BYTE*>(destination);
    const size_t count = static_cast<size_t>(frames) * channels_;
    const Acc* a = accumulators_.data();
    if constexpr (Bits == 8) {
      for (size_t i = 0; i < count; ++i) {
        const int64_t v = gain_ == 1.0f ? a[i] : Scaled(gain_, a[i]);
        // 8-bit samples are unsigned around 128: a sum of 100 gives 228, while 200 gives 328 and
        // is cut to 255.
        out[i] = static_cast<BYTE>(Clamp<int64_t>(v + 128, 0, 255));
      }
    } else if constexpr (Bits == 16) {
      for (size_t i = 0; i < count; ++i) {
        const int64_t v = gain_ == 1.0f ? a[i] : Scaled(gain_, a[i]);
        const auto s = static_cast<int16_t>(Clamp<int64_t>(v, -32768, 32767));
        std::memcpy(out + 2 * i, &s, 2);
      }
    } else if constexpr (Bits == 20) {
      if (gain_ != 1.0f) return;
      for (size_t i = 0; i < count; ++i) {
        // Times 16 moves 20 bits to the top of 24: 524287 becomes 8388592.
        sample_forms::Write24(out + 3 * i, static_cast<int32_t>(Clamp<int64_t>(a[i], -524288, 524287)) * 16);
      }
    } else if constexpr (Bits == 24) {
      if (gain_ != 1.0f) return;
      for (size_t i = 0; i < count; ++i) {
        sample_forms::Write24(out + 3 * i, static_cast<int32_t>(Clamp<int64_t>(a[i], -8388608, 8388607)));
      }
    } else {
      for (size_t i = 0; i < count; ++i) {
        const float v = gain_ == 1.0f ? a[i] : gain_ * a[i];
        const float s = Clamp(v, -1.0f, 1.0f);
        std::memcpy(out + 4 * i, &s, 4);
      }
    }
  }

 private:
  std::vector<Acc> accumulators_;
  int channels_ = 0;
  DWORD frames_ = 0;
  float gain_ = 1.0f;
};

}  // namespace

std::unique_ptr<MixBus> CreateMixBus(int bits) {
  MixBus* bus = nullptr;
  switch (bits) {
    case 8: bus = new (std::nothrow) FormBus<int32_t, 8>(); break;
    case 16: bus = new (std::nothrow) FormBus<int32_t, 16>(); break;
    case 20: bus = new (std::nothrow) FormBus<int64_t, 20>(); break;
    case 24: bus = new (std::nothrow) FormBus<int64_t, 24>(); break;
    case 32: bus = new (std::nothrow) FormBus<float, 32>(); break;
    default: throw CVsSSException(E_INVALIDARG);
  }
  return std::unique_ptr<MixBus>(bus);
}
