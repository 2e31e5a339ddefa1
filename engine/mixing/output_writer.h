// Float output writers: interleaved float frames of a stereo or 5.1 mix into a device's sample
// form (8, 16, 20, 24-bit PCM or 32-bit float), with a master gain, clipping, an optional fold of
// 5.1 into stereo, and an interleaved or a planar (one block per channel) destination.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr IID IID_IOutputWriter = {0xCC52C7EB, 0xE13E, 0x45D8, {0xB3, 0xBE, 0x54, 0xEB, 0x41, 0xF5, 0x16, 0x9C}};

struct IOutputWriter : IUnknown {
  // Writes the whole source frames of `sourceBytes`: F x output channels samples. A gain of 0.0
  // writes silence without reading the source. A planar destination holds channel block c at
  // c x F x bytes per sample.
  STDMETHOD(Write)(const float* source, BYTE* destination, DWORD sourceBytes, float gain) PURE;
};

VS_INTERFACE_IID(IOutputWriter, IID_IOutputWriter);

// Bits 8, 16, 20, 24 or 32 (float); channels 2 or 6 of the source; for 6, a non-zero downMix
// writes stereo through the down-mix matrix of the settings. Anything else raises
// CVsSSException(E_INVALIDARG). Planar 20- and 24-bit blocks use the packed 3-byte samples of the
// interleaved form.
HRESULT CreateOutputWriter(IOutputWriter** out, WORD bits, WORD channels, BOOL downMix, BOOL planar);
