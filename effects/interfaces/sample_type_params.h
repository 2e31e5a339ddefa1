// The sample type filter (VsFxSampleType): its classes and its parameter interface. The host sets
// the values after connecting the input and before connecting the output.
#pragma once

#include "com/unknown.h"

inline constexpr CLSID CLSID_SampleTypeFilter = {0xBAD5EB15, 0x2D13, 0x4E54, {0xAD, 0xFD, 0x1E, 0xE1, 0xD6, 0xE1, 0x5F, 0x7C}};
inline constexpr CLSID CLSID_SampleTypePage = {0x3ECE3FBF, 0x3EC5, 0x4A21, {0xBF, 0x2A, 0x80, 0x18, 0x7B, 0xD8, 0xAB, 0x81}};
inline constexpr IID IID_ISampleTypeParams = {0xE90BBAD3, 0x26B6, 0x47D3, {0xA0, 0xF2, 0xD0, 0x6A, 0xF6, 0xA6, 0x3C, 0x19}};

struct ISampleTypeParams : IUnknown {
  STDMETHOD(GetBitsPerSample)(int* bits) = 0;
  // 8, 16, 20, 24 or 32 (float).
  STDMETHOD(SetBitsPerSample)(int bits) = 0;
  STDMETHOD(GetSampleRate)(int* rate) = 0;
  STDMETHOD(SetSampleRate)(int rate) = 0;
  // The converter's zero crossings per side, 8..64; read at the next stream start.
  STDMETHOD(GetQuality)(int* quality) = 0;
  STDMETHOD(SetQuality)(int quality) = 0;
  STDMETHOD(GetChannels)(int* channels) = 0;
  STDMETHOD(SetChannels)(int channels) = 0;
};

VS_INTERFACE_IID(ISampleTypeParams, IID_ISampleTypeParams);
