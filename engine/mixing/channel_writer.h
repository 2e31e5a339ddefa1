// Channel-map writers: planar float blocks (source channel k at float k x frames) into interleaved
// frames of a track's sample form, choosing each output channel's source through a channel map,
// with a gain, clipping and, on request, each output channel's peak.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr IID IID_IChannelWriter = {0x7DFA7471, 0x5BB0, 0x4259, {0xB9, 0x83, 0x22, 0x96, 0x1F, 0x29, 0xBA, 0xF8}};

struct IChannelWriter : IUnknown {
  // Copies `count` source channel numbers, one per output channel. An output channel without an
  // entry, or with a negative one, is written as silence.
  STDMETHOD(SetChannelMap)(const LONG* map, DWORD count) PURE;
  // As Write; `peaks`, when given, receives each output channel's largest |sample after gain|
  // (before clipping). With gain 0.0 silence is written and `peaks` is left alone.
  STDMETHOD(WriteWithPeaks)(const float* source, BYTE* destination, DWORD frames, float gain, float* peaks) PURE;
  // Gain exactly 1.0 leaves samples alone; 0.0 writes silence.
  STDMETHOD(Write)(const float* source, BYTE* destination, DWORD frames, float gain) PURE;
};

VS_INTERFACE_IID(IChannelWriter, IID_IChannelWriter);

// `flag` 0 creates nothing and gives E_OUTOFMEMORY. Bits 8, 16, 20, 24 or 32 (float) and channels
// 1, 2 or 6; anything else raises CVsSSException(E_INVALIDARG).
HRESULT CreateChannelWriter(IChannelWriter** out, WORD bits, WORD channels, BOOL flag);
