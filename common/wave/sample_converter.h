// Changes the sample depth of interleaved little-endian PCM between two wave formats: 8-bit
// unsigned (128 is zero), 16-bit, 20-bit (a 24-bit container with its lowest 4 bits 0), 24-bit and
// 32-bit signed integers, and 32-bit float with full scale +-1.0. The routines are chosen once per
// pair of formats; reductions cut the low bits, and float comes in scaled by 2^-7, 2^-15, 2^-23 or
// 2^-31 and goes out by the same powers of two (limited, truncated toward zero), so integer
// samples taken through float come back unchanged.
#pragma once

#include <cstddef>

#include "kernel/types.h"

class WaveFormat;

class SampleConverter {
 public:
  // Converts `samples` samples; the two buffers don't overlap.
  using Kernel = void (*)(const BYTE* __restrict source, BYTE* __restrict target, size_t samples);

  // The formats are the caller's and must outlive the converter's use of them. Once both are set
  // the routines are chosen anew; a pair without routines leaves data alone.
  void SetSource(const WaveFormat* format);
  void SetTarget(const WaveFormat* format);

  // Converts frames x source channels samples in `data`, which must have room for the larger of
  // the two forms. Nothing happens when the formats need no change or have no routine.
  void ConvertInPlace(void* data, DWORD frames) const;
  // Converts from `source` into a separate `target`; equal depths are copied.
  void Convert(const void* source, DWORD frames, void* target) const;

  // Whether the pair has routines at all, and whether its in-place conversion changes anything.
  bool HasRoutine() const { return kernel_ != nullptr; }
  bool ConvertsInPlace() const { return kernel_ != nullptr && !copyOnly_; }

 private:
  void Select();
  size_t SampleCount(DWORD frames) const;

  const WaveFormat* source_ = nullptr;
  const WaveFormat* target_ = nullptr;
  Kernel kernel_ = nullptr;
  size_t sourceBytes_ = 0;
  size_t targetBytes_ = 0;
  bool copyOnly_ = false;  // the data is already right: no in-place routine
};
