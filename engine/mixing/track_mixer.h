// Per-track mixers: each adds one track's block of 8-bit, 16-bit or float samples into the
// accumulation buffer of a mix accumulator, spread over a mono, stereo or 5.1 output with the
// track's volume, balance and surround values (static, or per frame from its envelopes), or
// routed unchanged to consecutive output channels.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr IID IID_ITrackMixer = {0xCA226F72, 0x908D, 0x4DA4, {0x85, 0x51, 0xB2, 0x64, 0xD5, 0x61, 0x3E, 0x4F}};

struct ITrackMixer : IUnknown {
  // Binds the mixer to a track (any of its interfaces) and the output. In routing mode
  // (`applyMix` 0) a track whose channels would not fit from `channelOffset` on is refused with
  // E_INVALIDARG. `readerId` chooses the track's sample source that the envelope loops follow.
  STDMETHOD(Setup)(IUnknown* track, LONG capacity, WORD outputChannels, WORD channelOffset, LONG sampleRate,
                   BOOL applyMix, BOOL useEnvelopes, LONG readerId) PURE;
  // The block the next Mix adds; it stays the caller's.
  STDMETHOD(SetSourceBuffer)(const void* source) PURE;
  // Adds `frames` frames (at most the capacity; more are cut) into `accumulation`. When the
  // track's mix values cannot be read for a frame, the static values stand in and the failure is
  // returned and written to the debug output. E_UNEXPECTED, adding nothing, without a successful
  // Setup.
  STDMETHOD(Mix)(void* accumulation, LONG frames) PURE;
  // The volume alone on every channel, per frame. Set before Setup, which prepares what that path
  // needs; a mixer set up without it mixes as if the flag were clear.
  STDMETHOD(SetPanBypass)(BOOL flag) PURE;
};

VS_INTERFACE_IID(ITrackMixer, IID_ITrackMixer);

// Bits 8, 16 or 32 (float); source and output channels (1, 1), (1, 2), (1, 6), (2, 2), (2, 6) or
// (6, 6). Anything else raises CVsSSException(E_INVALIDARG).
HRESULT CreateFormatMixer(ITrackMixer** out, WORD bitsPerSample, WORD sourceChannels, WORD outputChannels);
