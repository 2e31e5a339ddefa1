// The sample source behind a generator's output pin: the format it is set to, the length to make,
// and a cache of mono samples that each buffer is computed into and copied to every channel.
#pragma once

#include <cstdint>
#include <vector>

#include "dshow/media_types.h"
#include "dshow/sync.h"
#include "media/wave_format.h"

// The constant of the tone and FM tone phases, not 2 pi to full precision: stored sounds were made
// with it.
inline constexpr double kGeneratorTwoPi = 6.283185308;

class GeneratorSynth {
 public:
  // `lock` is the filter's state lock: every operation that touches the fields takes it.
  explicit GeneratorSynth(CCritSec* lock) : lock_(lock) {}
  virtual ~GeneratorSynth() = default;
  GeneratorSynth(const GeneratorSynth&) = delete;
  GeneratorSynth& operator=(const GeneratorSynth&) = delete;

  // Writes the next frames interleaved in `format`, never more than `size` bytes nor more than the
  // cache holds nor past the length. Returns the bytes written: 0 once the length is reached.
  virtual LONGLONG Fill(const WAVEFORMATEX& format, BYTE* buffer, int size);
  // One second of mono samples at the format's rate, in the form of its bits; E_OUTOFMEMORY.
  virtual HRESULT AllocCache(const WAVEFORMATEX& format);
  // Back to frame 0, at the start of every run.
  virtual void ResetPosition();

  // The PCM format of the current settings (tag 1 for 32-bit float samples too).
  void GetPcmFormat(WAVEFORMATEX* out) const;
  // 0 PCM, 1 MS ADPCM; E_POINTER, E_UNEXPECTED for a tag that is neither.
  HRESULT GetOutputFormat(int* out) const;
  // E_INVALIDARG for anything but 0 and 1, nothing changed.
  HRESULT SetOutputFormat(int format);
  // length x 10^7 / rate, truncated; E_INVALIDARG for a null pointer.
  HRESULT GetDuration(REFERENCE_TIME* out) const;
  void SetFormat(BYTE channelSelect, int layout, int channels, int bits, DWORD rate);

  CCritSec* Lock() const { return lock_; }
  // Full scale of a sample size: 127, 32767, or 1 for floats.
  static double FullScale(int bits);

  // Guarded by Lock().
  WORD bits = 8;
  BYTE channelSelect = 0;
  int layout = 0;
  WORD channels = 1;
  DWORD rate = 44100;
  LONGLONG length = 44100;
  WORD outputTag = WAVE_FORMAT_PCM;
  LONGLONG position = 0;

 protected:
  // Computes `count` mono samples from `position` into the cache for `format` and advances the
  // position by as many.
  virtual void Generate(const WAVEFORMATEX& format, int count) = 0;

  // Stores cache sample `i` from `value` in the form of `bits`, saturating at the sample range
  // (the byte is offset by 128; integers truncate toward zero).
  void Store(int i, double value, int bits) {
    if (bits == 8) {
      const double v = value + 128.0;
      cache8_[i] = static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v));
    } else if (bits == 16) {
      cache16_[i] = static_cast<int16_t>(value <= -32768 ? -32768 : value >= 32767 ? 32767 : static_cast<int>(value));
    } else {
      cacheFloat_[i] = static_cast<float>(value);
    }
  }
  // Copies `frames` cache samples into every channel of `buffer`.
  void CopyFrames(const WAVEFORMATEX& format, BYTE* buffer, LONGLONG frames) const;
  int CacheSize() const { return cacheSize_; }

  std::vector<uint8_t> cache8_;
  std::vector<int16_t> cache16_;
  std::vector<float> cacheFloat_;

 private:
  CCritSec* lock_;
  int cacheSize_ = 0;
  int cacheBits_ = 0;
};
