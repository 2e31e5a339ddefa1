// The silence generator (VsFxSilence): its classes and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "dshow/media_types.h"

inline constexpr CLSID CLSID_SilenceGenerator = {0x83AE7227, 0xF722, 0x4F52, {0xA8, 0x12, 0x43, 0xCF, 0xDF, 0x81, 0xF0, 0x88}};
inline constexpr CLSID CLSID_SilencePropertyPage = {0x66E83CDC, 0x9E8B, 0x4FF3, {0xB4, 0x5C, 0x01, 0x96, 0xE4, 0x65, 0x0D, 0x14}};
inline constexpr IID IID_ISilenceGeneratorParams = {0x8C7E7B76, 0x7E20, 0x451D, {0xBD, 0x9C, 0x26, 0x60, 0x8E, 0xED, 0x3F, 0x4B}};

// Getters write through the pointer and return S_OK. The format setters (bits, channels, rate,
// output format) reconnect a connected pin before its next buffer. Only 1, 2 and 6 channels give
// sound; any other count ends the stream at once.
struct ISilenceGeneratorParams : IUnknown {
  STDMETHOD(GetBitsPerSample)(int* bits) = 0;
  STDMETHOD(SetBitsPerSample)(int bits) = 0;  // 8, 16 or 32 (float); else E_INVALIDARG
  STDMETHOD(GetChannelSelect)(BYTE* select) = 0;
  STDMETHOD(SetChannelSelect)(int select) = 0;
  STDMETHOD(GetChannelLayout)(int* layout) = 0;  // 0 mono or stereo, 1 5.1
  STDMETHOD(SetChannelLayout)(int layout) = 0;
  STDMETHOD(GetChannels)(int* channels) = 0;
  STDMETHOD(SetChannels)(int channels) = 0;  // at least 1; else E_INVALIDARG
  STDMETHOD(GetSampleRate)(int* rate) = 0;
  STDMETHOD(SetSampleRate)(int rate) = 0;  // above 0; else E_INVALIDARG
  STDMETHOD(GetLength)(LONGLONG* frames) = 0;
  STDMETHOD(SetLength)(LONGLONG frames) = 0;
  STDMETHOD(GetOutputFormat)(int* format) = 0;  // 0 PCM, 1 MS ADPCM
  STDMETHOD(SetOutputFormat)(int format) = 0;
  STDMETHOD(GetDuration)(REFERENCE_TIME* duration) = 0;  // the length in 100-ns units
};

VS_INTERFACE_IID(ISilenceGeneratorParams, IID_ISilenceGeneratorParams);
