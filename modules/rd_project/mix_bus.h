// The output stage of a generation-4 project: one accumulator per sample of a block, which the
// track mixers add into and which is written out with clipping in the render format.
#pragma once

#include <memory>

#include "kernel/types.h"

class MixBus {
 public:
  virtual ~MixBus() = default;
  // Allocates frames x channels accumulators. E_OUTOFMEMORY when they can't be had.
  virtual HRESULT Init(int channels, DWORD frames, float gain) = 0;
  // Writes `frames` frames (at most the bus's) in the render format, clipped. A gain of 0 writes
  // nothing; 20 and 24 bits are written only at gain 1.
  virtual void Output(void* destination, DWORD frames) = 0;
  // Zeroes the accumulators and returns them.
  virtual void* ClearAndGet() = 0;
  virtual DWORD Frames() const = 0;
};

// The bus of 8, 16, 20, 24 or 32 (float) bits; other bits raise CVsSSException(E_INVALIDARG); null
// when memory runs out. 20-bit output is left-aligned in its 3 bytes, as the sample converters hold it.
std::unique_ptr<MixBus> CreateMixBus(int bits);
