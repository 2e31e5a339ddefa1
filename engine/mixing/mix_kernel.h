// Track mix kernels: add one track's block of float frames (1, 2 or 6 channels) into a float
// stereo or 5.1 bus with the track's volume, balance, front-rear, centre and LFE levels and its
// output channel mask, feeding a 5.1 bus's LFE channel through a low-pass, and measure the
// track's peaks for the meters. The order of the float operations is fixed: one rounded product
// and one rounded sum per bus sample.
#pragma once

#include "com/unknown.h"
#include "common/dsp/mix_params.h"
#include "kernel/types.h"

inline constexpr IID IID_IMixKernel = {0x2229063D, 0xFCBC, 0x47EB, {0xB2, 0xDF, 0xE8, 0x4E, 0xCA, 0xEB, 0x59, 0x62}};

struct IMixKernel : IUnknown {
  // Bit 0 L, 1 R, 2 C, 3 LFE, 4 Ls, 5 Rs; a negative mask feeds every channel.
  STDMETHOD(SetChannelMask)(LONG mask) PURE;
  // Adds the whole source frames of `sourceBytes` into the first frames of `bus`. `peaks`, when
  // given, receives 2 values (6 for a 5.1 source). A stereo bus ignores the LFE arguments.
  STDMETHOD(Mix)(const float* source, float* bus, DWORD sourceBytes, const MixParams* params, DWORD lfeCutoffHz,
                 BOOL lfeFilterOn, float* peaks) PURE;
  // 5.1 bus: the LFE filter's rate; returns 4, the bytes of a sample. A stereo bus returns 0.
  STDMETHOD_(DWORD, SetSampleRate)(DWORD rate) PURE;
  // The largest block the caller means to mix. Blocks of any size are mixed: the LFE feed is
  // worked in pieces of fixed size, so no block can run past a work buffer.
  STDMETHOD(SetMaxFrames)(DWORD frames) PURE;
  // 5.1 bus: clears the LFE filter's history.
  STDMETHOD(ResetFilter)() PURE;
};

VS_INTERFACE_IID(IMixKernel, IID_IMixKernel);

// Source and bus channels (1, 2), (1, 6), (2, 2), (2, 6) or (6, 6); any other pair raises
// CVsSSException(E_INVALIDARG).
HRESULT CreateMixKernel(IMixKernel** out, WORD sourceChannels, WORD busChannels);
