// The QuickTime source filter's identity and its track interface.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"
#include "quicktime/quicktime.h"

inline constexpr CLSID CLSID_QtSource = {0xD88D8481, 0xC00F, 0x41B7, {0xB8, 0xC0, 0x02, 0x2C, 0xFE, 0x14, 0xD6, 0x39}};
// An identifier of its own: the writer's settings interface has another.
inline constexpr IID IID_IQtSourceTracks = {0x5C0D7A8E, 0x3B61, 0x4F2A, {0x9E, 0x47, 0x1D, 0x85, 0xC2, 0x6B, 0x90, 0x3F}};

struct IQtSourceTracks : IUnknown {
  // The movie's track count, 0 without a movie.
  STDMETHOD_(int32_t, GetTrackCount)() PURE;
  // Makes the `index`th sound track (from 1) the sound source: S_OK, or E_FAIL without media.
  STDMETHOD(SelectSoundTrack)(int32_t index) PURE;
  // The movie track's media type and 'name' (a 256-byte buffer): S_OK, or E_FAIL for no track.
  STDMETHOD(GetTrackInfo)(int32_t index, OSType* type, char* name) PURE;
};

VS_INTERFACE_IID(IQtSourceTracks, IID_IQtSourceTracks);
