// PCM-to-float converters: interleaved 8-, 16-, 20-, 24-bit PCM or 32-bit float frames of 1, 2 or 6
// channels into 32-bit floats with full scale +-1.0, for the float mixing path.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr IID IID_IPcmToFloat = {0x6AC62CAE, 0xC260, 0x46D3, {0xB0, 0x50, 0x3D, 0x00, 0xFC, 0x1F, 0xEE, 0x6D}};

struct IPcmToFloat : IUnknown {
  // Converts the whole frames of `sourceBytes` (a trailing partial frame is ignored).
  STDMETHOD(Convert)(const void* source, float* destination, DWORD sourceBytes) PURE;
  // The float bytes that many source bytes become: sourceBytes x 4 / bytes per sample.
  STDMETHOD_(DWORD, GetOutputSize)(DWORD sourceBytes) PURE;
};

VS_INTERFACE_IID(IPcmToFloat, IID_IPcmToFloat);

// Bits 8, 16, 20, 24 or 32 and channels 1, 2 or 6; anything else raises CVsSSException(E_INVALIDARG).
HRESULT CreatePcmToFloat(IPcmToFloat** out, WORD bits, WORD channels);
