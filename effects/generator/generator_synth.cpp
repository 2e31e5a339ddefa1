/*
 * Keeps a generator's settings and delivers its sound as PCM. Fill makes sure that a cache of one
 * mono value per frame exists, calls Generate, and lets CopyFrames spread each cached value over
 * the channels of the caller's buffer. The cache has room for one second in one of three sample
 * types, picked by the bit depth. Settings, position and cache are used under lock_, which
 * CopyFrames expects its caller to hold.
 */
#include "effects/generator/generator_synth.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kernel/errors.h"

double GeneratorSynth::FullScale(int bits) { return bits == 8 ? 127.0 : bits == 16 ? 32767.0 : 1.0; }

HRESULT GeneratorSynth::AllocCache(const WAVEFORMATEX& format) {
  CAutoLock lock(lock_);
  cache8_.clear();
  cache16_.clear();
  cacheFloat_.clear();
  // A size of 0 marks the cache as unusable, so after a failed allocation the next Fill tries
  // again instead of reading empty vectors.
  cacheSize_ = 0;
  const int bits = format.wBitsPerSample;
  const auto size = static_cast<size_t>(format.nSamplesPerSec);
  try {
    if (bits == 8) {
      // 8-bit PCM is unsigned and silent at 128; the other two types are silent at 0.
      cache8_.assign(size, 128);
    } else if (bits == 16) {
      cache16_.assign(size, 0);
    } else {
      cacheFloat_.assign(size, 0.0f);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  cacheSize_ = static_cast<int>(size);
  cacheBits_ = bits;
  return S_OK;
}

void GeneratorSynth::ResetPosition() {
  CAutoLock lock(lock_);
  position = 0;
}

void GeneratorSynth::CopyFrames(const WAVEFORMATEX& format, BYTE* buffer, LONGLONG frames) const {
  const int ch = format.nChannels;
  const int bits = format.wBitsPerSample;
  if (bits == 8) {
    for (LONGLONG f = 0; f < frames; ++f) std::memset(buffer + f * ch, cache8_[f], ch);
  } else if (bits == 16) {
    auto* out = reinterpret_cast<int16_t*>(buffer);
    for (LONGLONG f = 0; f < frames; ++f) std::fill_n(out + f * ch, ch, cache16_[f]);
  } else {
    auto* out = reinterpret_cast<float*>(buffer);
    for (LONGLONG f = 0; f < frames; ++f) std::fill_n(out + f * ch, ch, cacheFloat_[f]);
  }
}

LONGLONG GeneratorSynth::Fill(const WAVEFORMATEX& format, BYTE* buffer, int size) {
  CAutoLock lock(lock_);
  if (position >= length) return 0;
  const int frameBytes = format.nChannels * (format.wBitsPerSample / 8);
  if (frameBytes <= 0 || !buffer) return 0;
  if (cacheBits_ != format.wBitsPerSample || cacheSize_ == 0) {
    // AllocCache enters the same lock again, which a critical section allows on the thread that
    // holds it.
    if (FAILED(AllocCache(format))) return 0;
  }
  // As many frames as fit: an ADPCM block's worth of PCM is less than one cache.
  const int count = std::min(cacheSize_, size / frameBytes);
  if (count <= 0) return 0;
  const LONGLONG start = position;
  Generate(format, count);
  // The last buffer is cut at the set length, counted from the position saved before Generate.
  // With length 100000, start 88200 and count 44100, 11800 frames remain, or 47200 bytes in 16-bit
  // stereo.
  const LONGLONG frames = std::min<LONGLONG>(count, length - start);
  CopyFrames(format, buffer, frames);
  return frames * frameBytes;
}

void GeneratorSynth::GetPcmFormat(WAVEFORMATEX* out) const {
  CAutoLock lock(lock_);
  out->wFormatTag = WAVE_FORMAT_PCM;
  out->nChannels = channels;
  out->nSamplesPerSec = rate;
  out->wBitsPerSample = bits;
  out->nBlockAlign = static_cast<WORD>(channels * bits / 8);
  out->nAvgBytesPerSec = rate * out->nBlockAlign;
  out->cbSize = 0;
}

HRESULT GeneratorSynth::GetOutputFormat(int* out) const {
  if (!out) return E_POINTER;
  CAutoLock lock(lock_);
  if (outputTag == WAVE_FORMAT_PCM) {
    *out = 0;
  } else if (outputTag == WAVE_FORMAT_ADPCM) {
    *out = 1;
  } else {
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT GeneratorSynth::SetOutputFormat(int format) {
  CAutoLock lock(lock_);
  if (format == 0) {
    outputTag = WAVE_FORMAT_PCM;
  } else if (format == 1) {
    outputTag = WAVE_FORMAT_ADPCM;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

// The result is in units of 100 ns: 22050 frames at 44100 Hz give 5000000. The product is formed
// in double because it could overflow 64 bits for very long lengths, and a rate of 0 gives 0
// instead of a division by zero.
HRESULT GeneratorSynth::GetDuration(REFERENCE_TIME* out) const {
  if (!out) return E_INVALIDARG;
  CAutoLock lock(lock_);
  *out = rate ? static_cast<REFERENCE_TIME>(static_cast<double>(length) * 10000000.0 / rate) : 0;
  return S_OK;
}

// One lock spans all five assignments, so a Fill on another thread cannot meet a half-changed
// format.
void GeneratorSynth::SetFormat(BYTE select, int newLayout, int newChannels, int newBits, DWORD newRate) {
  CAutoLock lock(lock_);
  channelSelect = select;
  layout = newLayout;
  channels = static_cast<WORD>(newChannels);
  bits = static_cast<WORD>(newBits);
  rate = newRate;
}
