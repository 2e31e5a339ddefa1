// PCM channel converters: copy interleaved frames choosing, for every target channel, one source
// channel through a channel map, with silence where the map names none. Sample values, widths and
// rates are never changed.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr IID IID_IPcmConverter = {0x9AB0700F, 0xB89C, 0x4213, {0xBA, 0xCA, 0xEF, 0xD0, 0x3A, 0xC6, 0xDA, 0xE7}};

struct IPcmConverter : IUnknown {
  // `map` holds one source channel number per target channel; one outside the source silences it.
  STDMETHOD(SetChannelMap)(const LONG* map) PURE;
  // Converts the whole source frames of `bytes`; a trailing partial frame is ignored unless the
  // map is the identity on equal channel counts, which copies the bytes unchanged.
  STDMETHOD(Convert)(const void* source, void* destination, DWORD bytes) PURE;
};

VS_INTERFACE_IID(IPcmConverter, IID_IPcmConverter);

// Width 0 (peak pairs of two 32-bit values), 8, 16, 20, 24 or 32; source channels 1, 2 or 6;
// target channels 2 or 6. Anything else raises CVsSSException(E_INVALIDARG). Until a map is set
// every target channel is silent.
HRESULT CreatePcmConverter(IPcmConverter** out, WORD width, WORD sourceChannels, WORD targetChannels);
