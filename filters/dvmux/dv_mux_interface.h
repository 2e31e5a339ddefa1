// The DV AVI multiplexer's class id and its options interface.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

// {69B1435D-BFA1-48D7-81AA-B802A6C9721E}
inline constexpr CLSID CLSID_DvMux = {0x69B1435D, 0xBFA1, 0x48D7, {0x81, 0xAA, 0xB8, 0x02, 0xA6, 0xC9, 0x72, 0x1E}};
// {A4989F4E-669F-4613-91C8-1901E3E28CBA}
inline constexpr IID IID_IDvMuxOptions = {0xA4989F4E, 0x669F, 0x4613, {0x91, 0xC8, 0x19, 0x01, 0xE3, 0xE2, 0x8C, 0xBA}};

struct IDvMuxOptions : IUnknown {
  // The OpenDML extensions (on by default), for the next run of a stopped filter.
  STDMETHOD(SetOpenDml)(BOOL on) PURE;
};

VS_INTERFACE_IID(IDvMuxOptions, IID_IDvMuxOptions);
