// The editor's audio format record and its conversions between time (100 ns units), frames and
// bytes. None of them fails: a zero rate or block align gives 0.
#pragma once

#include <cstdint>

#include "kernel/types.h"

// The largest frame position or count the engine's arithmetic holds: times in 100 ns units are
// frames x 10^7, and byte offsets of any block size stay far below the limit (about 107 days at
// 96 kHz).
inline constexpr int64_t kMaxEngineFrames = INT64_MAX / 10000000;
inline constexpr bool FitsEngineFrames(int64_t frames) { return frames >= 0 && frames <= kMaxEngineFrames; }

// Bytes one sample of `bits` takes: 1 up to 8, 2 up to 16, 3 up to 24, 4 up to 32, 8 above
// (only the low 16 bits of `bits` count).
WORD BytesPerSample(DWORD bits);

class AudioFormat {
 public:
  AudioFormat() = default;
  AudioFormat(DWORD rate, WORD bits, WORD channels) { Init(rate, bits, channels); }

  void Init(DWORD rate, WORD bits, WORD channels);

  int64_t TimeToSamples(int64_t time) const;
  int64_t SamplesToTime(int64_t samples) const;
  int64_t BytesToSamples(int64_t bytes) const;
  int64_t BytesToTime(int64_t bytes) const { return SamplesToTime(BytesToSamples(bytes)); }
  int64_t SamplesToBytes(int64_t samples) const { return samples * static_cast<int64_t>(blockAlign); }
  DWORD BytesToSamples32(DWORD bytes) const { return blockAlign ? bytes / blockAlign : 0; }
  DWORD SamplesToBytes32(DWORD samples) const { return samples * blockAlign; }

  DWORD samplesPerSec = 44100;
  WORD bitsPerSample = 16;
  DWORD blockAlign = 2;
  WORD channels = 1;
};
