// The channel transform's identity and its private interface, which sets the 5.1 positions kept.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr CLSID CLSID_ChannelTransform = {0xD9352AD6, 0x8E30, 0x4987, {0xB3, 0xB4, 0x45, 0x67, 0x0A, 0xF9, 0x40, 0x3C}};
inline constexpr IID IID_IChannelTransform = {0x462C52EA, 0xE4C9, 0x4CAF, {0xA3, 0xF1, 0xFA, 0x2E, 0x04, 0x06, 0x31, 0xC1}};

struct IChannelTransform : IUnknown {
  // Bits 0 to 5: Left, Right, Center, Low Frequency, Surround Left, Surround Right; 0x80000000
  // keeps all six. Takes effect at the next output type query.
  STDMETHOD(SetChannelMask)(DWORD mask) PURE;
};

VS_INTERFACE_IID(IChannelTransform, IID_IChannelTransform);
