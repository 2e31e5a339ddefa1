// The FM tone generator (VsFxFmTone): its classes and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "dshow/media_types.h"

inline constexpr CLSID CLSID_FmToneGenerator = {0x17CE807C, 0xC013, 0x4DBD, {0xA2, 0xA1, 0x20, 0xD7, 0x5B, 0x78, 0x96, 0x41}};
inline constexpr CLSID CLSID_FmTonePropertyPage = {0x3EAD092A, 0x5E8E, 0x4771, {0x95, 0xC4, 0xA8, 0x74, 0xAE, 0xD9, 0x66, 0xFA}};
inline constexpr IID IID_IFmToneParams = {0x043F162F, 0x0C54, 0x4E27, {0xBC, 0x5B, 0xF7, 0x29, 0x8E, 0x35, 0x86, 0xD4}};

// Getters write through the pointer and return S_OK. The format setters (bits, channels, rate,
// output format) reconnect a connected pin before its next buffer.
struct IFmToneParams : IUnknown {
  STDMETHOD(GetCarrierFrequency)(double* hz) = 0;
  STDMETHOD(SetCarrierFrequency)(double hz) = 0;
  STDMETHOD(GetModulatorFrequency)(double* hz) = 0;
  STDMETHOD(SetModulatorFrequency)(double hz) = 0;
  // The peak frequency deviation in Hz: the sound swings over carrier +- deviation.
  STDMETHOD(GetDeviation)(double* hz) = 0;
  STDMETHOD(SetDeviation)(double hz) = 0;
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

VS_INTERFACE_IID(IFmToneParams, IID_IFmToneParams);
