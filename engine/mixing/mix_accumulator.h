// The mix accumulator: the bus of one mixing buffer. Its buffer of channels x capacity 32-bit
// elements (integers for 8- and 16-bit output, floats for 32-bit) is cleared for every block, the
// per-track mixers add into it, and Write turns the sum into output samples with the master gain
// and clipping.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr IID IID_IMixAccumulator = {0x459BE7CF, 0xDCAF, 0x4C23, {0x92, 0x49, 0xC5, 0x7E, 0x3F, 0xF4, 0x9B, 0x65}};

struct IMixAccumulator : IUnknown {
  // Replaces the buffer; E_OUTOFMEMORY (no buffer, the gain kept) when it cannot be allocated,
  // E_INVALIDARG for a negative capacity.
  STDMETHOD(Init)(WORD channels, LONG capacity, float masterGain) PURE;
  // Converts `frames` frames into `destination` (8-bit unsigned, 16-bit signed or float,
  // interleaved). Gain 1.0 converts unscaled, any other gain scales and rounds half away from
  // zero; gain 0.0 writes silence. Frames beyond the capacity are written as silence.
  STDMETHOD(Write)(void* destination, LONG frames) PURE;
  // Clears the whole buffer and lends it (null before a successful Init).
  STDMETHOD(GetBuffer)(void** buffer) PURE;
};

VS_INTERFACE_IID(IMixAccumulator, IID_IMixAccumulator);

// Bits 8, 16 or 32; anything else raises CVsSSException(E_INVALIDARG).
HRESULT CreateMixAccumulator(IMixAccumulator** out, WORD bitsPerSample);
