// The mixing buffer: turns the tracks of a multitrack into one stream of interleaved output
// blocks for a caller that reads each track's block itself. Prepare makes one per-track mixer per
// included track and the mix accumulator; per block the caller hands over the tracks' blocks and
// receives the mix, with the tracks' gains and the master volume, or with every track's channels
// routed side by side.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr IID IID_IMixingBuffer = {0xFA11CCF5, 0x04A3, 0x48F6, {0xA0, 0x66, 0x36, 0xC2, 0xCB, 0x3A, 0xFD, 0x15}};

// SetSourceBuffer's answer for a track that Prepare left out: a status, not a failure.
inline constexpr HRESULT kMixingBufferUnknownTrack = 1168;

// Track filter bits of Prepare.
inline constexpr LONG kMixSelectedTracks = 1;
inline constexpr LONG kMixAudibleTracks = 2;

struct IMixingBuffer : IUnknown {
  // Binds the buffer to `multitrack` (any of its interfaces) and an output of `outputChannels`
  // channels of `bitsPerSample` (8, 16 or 32 float) for blocks of up to `capacity` frames. In
  // routing mode (`applyMix` 0) a track whose channels would lie beyond the output is left out.
  STDMETHOD(Prepare)(IUnknown* multitrack, WORD outputChannels, WORD bitsPerSample, LONG capacity, BOOL applyMix,
                     BOOL useEnvelopes, LONG trackFilter, BOOL useMasterVolume, LONG readerId) PURE;
  // The block of that track for the next MixTracks; kMixingBufferUnknownTrack for a track not mixed.
  STDMETHOD(SetSourceBuffer)(LONG trackId, const void* block) PURE;
  // Mixes every track's block (in the order of the tracks' ids) into `destination`; frames beyond
  // the capacity are written as silence. E_UNEXPECTED before a successful Prepare.
  STDMETHOD(MixTracks)(void* destination, LONG frames) PURE;
  // For the mixers of the next Prepare.
  STDMETHOD(SetPanBypass)(LONG value) PURE;
};

VS_INTERFACE_IID(IMixingBuffer, IID_IMixingBuffer);

HRESULT CreateMixingBuffer(IMixingBuffer** out);
