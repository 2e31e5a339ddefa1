// The noise generator (VsFxNoise): its classes and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "dshow/media_types.h"

inline constexpr CLSID CLSID_NoiseGenerator = {0x4ACDC7D5, 0x7083, 0x4644, {0xB5, 0xB8, 0x31, 0x84, 0xDE, 0x65, 0x53, 0x20}};
inline constexpr CLSID CLSID_NoisePropertyPage = {0x30357759, 0x5986, 0x4963, {0xAB, 0xD5, 0xD0, 0xD9, 0x03, 0xDA, 0xC9, 0xB4}};
inline constexpr IID IID_INoiseGeneratorParams = {0x5006F00F, 0xA0ED, 0x4B3C, {0x95, 0x56, 0xFD, 0x10, 0x02, 0x29, 0xFF, 0x47}};

// Getters write through the pointer and return S_OK. The format setters (bits, channels, rate,
// output format) reconnect a connected pin before its next buffer.
struct INoiseGeneratorParams : IUnknown {
  STDMETHOD(GetBitsPerSample)(int* bits) = 0;
  STDMETHOD(SetBitsPerSample)(int bits) = 0;  // 8, 16 or 32 (float); else E_INVALIDARG
  STDMETHOD(GetChannelSelect)(BYTE* select) = 0;
  STDMETHOD(SetChannelSelect)(BYTE select) = 0;
  STDMETHOD(GetChannelLayout)(int* layout) = 0;  // 0 mono or stereo, 1 5.1
  STDMETHOD(SetChannelLayout)(int layout) = 0;
  STDMETHOD(GetChannels)(int* channels) = 0;
  STDMETHOD(SetChannels)(int channels) = 0;  // at least 1; else E_INVALIDARG
  STDMETHOD(GetSampleRate)(int* rate) = 0;
  STDMETHOD(SetSampleRate)(int rate) = 0;  // above 0; else E_INVALIDARG
  STDMETHOD(GetLength)(LONGLONG* frames) = 0;
  STDMETHOD(SetLength)(LONGLONG frames) = 0;
  STDMETHOD(GetAmplitude)(double* percent) = 0;
  STDMETHOD(SetAmplitude)(double percent) = 0;
  STDMETHOD(GetOutputFormat)(int* format) = 0;  // 0 PCM, 1 MS ADPCM
  STDMETHOD(SetOutputFormat)(int format) = 0;
  STDMETHOD(GetDuration)(REFERENCE_TIME* duration) = 0;  // the length in 100-ns units
};

VS_INTERFACE_IID(INoiseGeneratorParams, IID_INoiseGeneratorParams);
