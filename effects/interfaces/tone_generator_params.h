// The tone generator (VsFxTone): its classes and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "dshow/media_types.h"

inline constexpr CLSID CLSID_ToneGenerator = {0xC18C67BF, 0x8150, 0x4005, {0xA8, 0x43, 0x78, 0x4E, 0x3F, 0x89, 0x6E, 0x13}};
inline constexpr CLSID CLSID_TonePropertyPage = {0xADB2E20D, 0x4E8B, 0x490A, {0x81, 0xA9, 0x1F, 0x25, 0x5A, 0x63, 0x7C, 0xC9}};
inline constexpr IID IID_IToneGeneratorParams = {0x8E50D62E, 0xA4FA, 0x4C27, {0x86, 0x82, 0x7A, 0x35, 0x0B, 0xB9, 0x19, 0xF7}};

// Getters write through the pointer and return S_OK. The format setters (bits, channels, rate,
// output format) reconnect a connected pin before its next buffer.
struct IToneGeneratorParams : IUnknown {
  STDMETHOD(GetWaveform)(int* waveform) = 0;  // 0 sine, 1 square, 2 triangle
  STDMETHOD(SetWaveform)(int waveform) = 0;   // E_INVALIDARG outside 0..2
  STDMETHOD(GetFrequency)(double* hz) = 0;
  STDMETHOD(SetFrequency)(double hz) = 0;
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

VS_INTERFACE_IID(IToneGeneratorParams, IID_IToneGeneratorParams);
