// Adapts the channel count of interleaved PCM between two wave formats. Only one change is made
// here, mono to stereo for 20 and 24-bit data, each 3-byte sample written twice; every other pair
// leaves the data alone, and its users bring it to the target count elsewhere.
#pragma once

#include "kernel/types.h"

class WaveFormat;

class ChannelConverter {
 public:
  // The formats are the caller's and must outlive the converter's use of them.
  void SetSource(const WaveFormat* format);
  void SetTarget(const WaveFormat* format);

  // `data` must have room for the target's frames.
  void ConvertInPlace(void* data, DWORD frames) const;

  bool HasRoutine() const { return duplicate_; }

 private:
  void Select();

  const WaveFormat* source_ = nullptr;
  const WaveFormat* target_ = nullptr;
  bool duplicate_ = false;
};
