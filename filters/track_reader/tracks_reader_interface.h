// The tracks reader's identity and its private interface: the multitrack and the mixing choices
// with which every track is read.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

struct IMultiTrack;

inline constexpr CLSID CLSID_TracksReader = {0x5F886F49, 0x03E4, 0x4BC2, {0xBD, 0x04, 0xCB, 0xE8, 0xB2, 0x52, 0xA3, 0xC9}};
inline constexpr IID IID_ITracksReader = {0x58EB2476, 0x4E98, 0x421C, {0x8A, 0x12, 0xF3, 0x37, 0x9D, 0xC6, 0x6E, 0x19}};

struct ITracksReader : IUnknown {
  // Any interface of a multitrack; S_FALSE for null. Also takes the multitrack's read automation.
  STDMETHOD(SetMultiTrack)(IUnknown* multitrack) PURE;
  // 0 routes every track's channels side by side; 2 or 6 mixes into that many.
  STDMETHOD_(void, SetMixChannels)(LONG value) PURE;
  STDMETHOD_(void, SetMixOption)(LONG value) PURE;
  STDMETHOD_(void, SetMixParam)(LONG value) PURE;
  STDMETHOD_(void, SetUseSelection)(LONG value) PURE;
  STDMETHOD_(void, SetTrackTest)(LONG value) PURE;
  STDMETHOD_(void, SetApplyMaster)(LONG value) PURE;
  // E_POINTER when none is held.
  STDMETHOD(GetMultiTrack)(IMultiTrack** multitrack) PURE;
  STDMETHOD_(LONG, GetMixChannels)() PURE;
  STDMETHOD_(LONG, GetMixOption)() PURE;
  STDMETHOD_(LONG, GetMixParam)() PURE;
  STDMETHOD_(LONG, GetUseSelection)() PURE;
  STDMETHOD_(LONG, GetTrackTest)() PURE;
  STDMETHOD_(LONG, GetApplyMaster)() PURE;
  STDMETHOD(SetBufferLength)(LONG milliseconds) PURE;
  STDMETHOD_(void, SetWholeTracks)(LONG value) PURE;
  STDMETHOD_(LONG, GetWholeTracks)() PURE;
  STDMETHOD_(void, SetLoop)(LONG value) PURE;
  STDMETHOD_(LONG, GetLoop)() PURE;
};

VS_INTERFACE_IID(ITracksReader, IID_ITracksReader);
