// The profile-folder interface of the noise learning and removal plug-ins: the host names its
// temporary folder (without a trailing separator) right after it creates either effect.
#pragma once

#include "com/unknown.h"

inline constexpr IID IID_INoiseProfile = {0x390E9DEF, 0x0281, 0x4FFC, {0xB7, 0xF2, 0x8E, 0xFC, 0x5D, 0xB5, 0xAA, 0x37}};

struct INoiseProfile : IUnknown {
  // The folder, cut to len - 1 bytes on a whole character, and a NUL. E_POINTER for a null
  // buffer, E_INVALIDARG for len 0.
  STDMETHOD(GetFolder)(char* buffer, unsigned len) = 0;
  STDMETHOD(SetFolder)(const char* path) = 0;
};

VS_INTERFACE_IID(INoiseProfile, IID_INoiseProfile);
