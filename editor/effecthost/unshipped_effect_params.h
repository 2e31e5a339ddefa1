// Parameter interfaces the plug-in host configures although no shipped effect answers them: each
// has the one setter the host calls, so their queries simply fail on the program's own effects.
#pragma once

#include "com/unknown.h"

inline constexpr IID IID_IChannelModeParams = {0xBAA48580, 0x7837, 0x4609, {0xA8, 0xFC, 0xA9, 0x68, 0x25, 0x56, 0x7A, 0xAA}};
inline constexpr IID IID_IChannelNormalizeParams = {0x4A0E3D61, 0x58C2, 0x4E0B, {0x9B, 0x4D, 0x1E, 0x67, 0x0F, 0x23, 0xC8, 0x15}};
inline constexpr IID IID_ISampleRateParams = {0x41E47D9C, 0xA221, 0x41C9, {0xAB, 0xDC, 0x98, 0x9D, 0x8F, 0xCF, 0x00, 0x2F}};

struct IChannelModeParams : IUnknown {
  // 1 mono, 2 stereo, 3 six channels, 0 otherwise.
  STDMETHOD(SetChannelMode)(int mode) = 0;
};
struct IChannelNormalizeParams : IUnknown {
  STDMETHOD(SetChannelMode)(int mode) = 0;
};
struct ISampleRateParams : IUnknown {
  STDMETHOD(SetSampleRate)(int rate) = 0;
};
VS_INTERFACE_IID(IChannelModeParams, IID_IChannelModeParams);
VS_INTERFACE_IID(IChannelNormalizeParams, IID_IChannelNormalizeParams);
VS_INTERFACE_IID(ISampleRateParams, IID_ISampleRateParams);
