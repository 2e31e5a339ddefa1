// The tracks writer's identity and its private interface, through which the caller takes over
// the data and peak files written in a run.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_TracksWriter = {0x1AE05318, 0x82A8, 0x499F, {0xB2, 0xFC, 0x79, 0x43, 0x80, 0xFB, 0xA5, 0x6E}};
inline constexpr IID IID_ITracksWriter = {0xAE492624, 0xCAD6, 0x4F91, {0xA8, 0xF6, 0xBC, 0xEF, 0xD3, 0xFA, 0x5E, 0xC7}};

// The split tag that writes one mono data stream per channel: "VNAIFW  ", first four characters
// in the low word.
inline constexpr DWORD kSplitTagLow = 'V' | 'N' << 8 | 'A' << 16 | 'I' << 24;
inline constexpr DWORD kSplitTagHigh = 'F' | 'W' << 8 | ' ' << 16 | ' ' << 24;

struct ITracksWriter : IUnknown {
  // A file name is copied with a terminator, at most size - 1 characters; the count copied, or
  // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) when the name does not fit. E_FAIL before a run.
  STDMETHOD(GetDataFileName)(char* buffer, DWORD size) PURE;
  STDMETHOD(GetPeakFileName)(char* buffer, DWORD size) PURE;
  // The 18-byte header of the connection's format.
  STDMETHOD(GetFormat)(WAVEFORMATEX* format) PURE;
  // Not a result code: the frames written since construction or ResetLength.
  STDMETHOD_(int64_t, GetLength)() PURE;
  STDMETHOD(SetSplitTag)(DWORD low, DWORD high) PURE;
  STDMETHOD(GetChannelDataFileName)(LONG channel, char* buffer, DWORD size) PURE;
  STDMETHOD(GetChannelPeakFileName)(LONG channel, char* buffer, DWORD size) PURE;
  STDMETHOD(ResetLength)() PURE;
};

VS_INTERFACE_IID(ITracksWriter, IID_ITracksWriter);
