// The graph source's identity and its private interface, which chooses the multitrack, the mix,
// the output sample type and the context frames of a graph that plays a document's tracks.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "kernel/types.h"

struct IMultiTrack;

inline constexpr CLSID CLSID_GraphSource = {0x9D0822F9, 0xF378, 0x4380, {0xB4, 0x7D, 0x1C, 0x46, 0xE0, 0x2F, 0x19, 0x42}};
inline constexpr IID IID_IGraphSource = CLSID_GraphSource;

// Not a result code: a mix that the selection does not fit.
inline constexpr HRESULT kGraphSourceSelectionRefused = 13;
// The output sample type of SetMode that delivers IEEE float; any other value delivers PCM.
inline constexpr WORD kGraphSourceFloatMode = 3;

struct IGraphSource : IUnknown {
  // mix 0: exactly one selected track with its own channels; 1: the selected tracks mixed.
  STDMETHOD(SetMultiTrack)(IMultiTrack* multitrack, LONG mix, LONG loop) PURE;
  STDMETHOD(GetMultiTrack)(IMultiTrack** multitrack) PURE;
  // 0 per track, else the multitrack's output channels.
  STDMETHOD_(LONG, GetMixChannels)() PURE;
  STDMETHOD_(void, SetMode)(WORD mode) PURE;
  STDMETHOD_(WORD, GetMode)() PURE;
  STDMETHOD(SetContextFrames)(int64_t frames) PURE;
  STDMETHOD(GetContextFrames)(int64_t* frames) PURE;
  STDMETHOD(GetLoop)(LONG* loop) PURE;
  // Takes effect at the next allocator negotiation.
  STDMETHOD(SetBufferLength)(LONG milliseconds) PURE;
  STDMETHOD_(void, SetMixOption)(LONG value) PURE;
  STDMETHOD_(LONG, GetMixOption)() PURE;
  // PCM output depth; takes effect at the next build of the media type.
  STDMETHOD(SetOutputBits)(LONG bits) PURE;
};

VS_INTERFACE_IID(IGraphSource, IID_IGraphSource);
