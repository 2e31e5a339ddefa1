// The parametric equalizer (VsFxParamEq): its classes, its parameter block and its parameter
// interface. The host gives the document's rate to SetSampleRate after it creates the filter.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_ParamEqFilter = {0x4140C5D9, 0xE7B4, 0x4122, {0xA8, 0x1F, 0x64, 0x53, 0x2C, 0xE0, 0x3D, 0x67}};
// The pages for 3, 5, 7 and 9 bands, in GetPages order.
inline constexpr CLSID CLSID_ParamEqPage3 = {0x8FF299FB, 0x3A37, 0x45DA, {0x84, 0xFA, 0x20, 0x6A, 0xEF, 0x6A, 0xB8, 0x72}};
inline constexpr CLSID CLSID_ParamEqPage5 = {0xE8432D8C, 0x088D, 0x4A45, {0x85, 0x12, 0xDB, 0x10, 0xC1, 0x9B, 0x92, 0x85}};
inline constexpr CLSID CLSID_ParamEqPage7 = {0x89835BCF, 0xAFC0, 0x46B5, {0x9E, 0xF7, 0x25, 0x2F, 0x8E, 0x39, 0xBF, 0xF6}};
inline constexpr CLSID CLSID_ParamEqPage9 = {0xA9039642, 0x2D05, 0x4FC4, {0x95, 0x2B, 0xD0, 0xFC, 0xDD, 0x8C, 0xC5, 0xC2}};
inline constexpr IID IID_IParametricEqParams = {0x5FDF7AA7, 0xC66D, 0x478B, {0xA2, 0xCA, 0x3C, 0xC6, 0xE5, 0x6E, 0x05, 0x7A}};

inline constexpr int kParamEqBands = 9;
inline constexpr int32_t kParamEqMinFrequency = 20, kParamEqMaxFrequency = 96000;
inline constexpr int32_t kParamEqMinGain = -180, kParamEqMaxGain = 180;    // 0.1 dB
inline constexpr int32_t kParamEqMinWidth = 25, kParamEqMaxWidth = 2000;   // 0.001 octave

// Stored as 132 bytes: 33 int32 in this order.
struct ParamEqSettings {
  int32_t frequency[kParamEqBands];  // Hz
  int32_t gain[kParamEqBands];       // 0.1 dB
  int32_t width[kParamEqBands];      // 0.001 octave
  int32_t outputGain;                // 0.1 dB
  int32_t lowShelfFrequency;         // Hz
  int32_t lowShelfGain;              // 0.1 dB
  int32_t highShelfFrequency;        // Hz
  int32_t highShelfGain;             // 0.1 dB
  int32_t bandMode;                  // 0, 1, 2, 3: 3, 5, 7, 9 bands
};
static_assert(sizeof(ParamEqSettings) == 132);

// Getters and setters of one field: a setter clamps, and marks the record changed only when the
// value differs from the stored one.
struct IParametricEqParams : IUnknown {
  STDMETHOD(GetFrequency1)(int* value) = 0;
  STDMETHOD(GetFrequency2)(int* value) = 0;
  STDMETHOD(GetFrequency3)(int* value) = 0;
  STDMETHOD(GetFrequency4)(int* value) = 0;
  STDMETHOD(GetFrequency5)(int* value) = 0;
  STDMETHOD(GetFrequency6)(int* value) = 0;
  STDMETHOD(GetFrequency7)(int* value) = 0;
  STDMETHOD(GetFrequency8)(int* value) = 0;
  STDMETHOD(GetFrequency9)(int* value) = 0;
  STDMETHOD(GetGain1)(int* value) = 0;
  STDMETHOD(GetGain2)(int* value) = 0;
  STDMETHOD(GetGain3)(int* value) = 0;
  STDMETHOD(GetGain4)(int* value) = 0;
  STDMETHOD(GetGain5)(int* value) = 0;
  STDMETHOD(GetGain6)(int* value) = 0;
  STDMETHOD(GetGain7)(int* value) = 0;
  STDMETHOD(GetGain8)(int* value) = 0;
  STDMETHOD(GetGain9)(int* value) = 0;
  STDMETHOD(GetWidth1)(int* value) = 0;
  STDMETHOD(GetWidth2)(int* value) = 0;
  STDMETHOD(GetWidth3)(int* value) = 0;
  STDMETHOD(GetWidth4)(int* value) = 0;
  STDMETHOD(GetWidth5)(int* value) = 0;
  STDMETHOD(GetWidth6)(int* value) = 0;
  STDMETHOD(GetWidth7)(int* value) = 0;
  STDMETHOD(GetWidth8)(int* value) = 0;
  STDMETHOD(GetWidth9)(int* value) = 0;
  STDMETHOD(GetOutputGain)(int* value) = 0;
  STDMETHOD(GetLowShelfFrequency)(int* value) = 0;
  STDMETHOD(GetLowShelfGain)(int* value) = 0;
  STDMETHOD(GetHighShelfFrequency)(int* value) = 0;
  STDMETHOD(GetHighShelfGain)(int* value) = 0;
  STDMETHOD(GetBandMode)(int* value) = 0;
  // The rate the pages work at (not the stream's); also the call's result.
  STDMETHOD(GetSampleRate)(int* rate) = 0;
  STDMETHOD(SetFrequency1)(int value) = 0;
  STDMETHOD(SetFrequency2)(int value) = 0;
  STDMETHOD(SetFrequency3)(int value) = 0;
  STDMETHOD(SetFrequency4)(int value) = 0;
  STDMETHOD(SetFrequency5)(int value) = 0;
  STDMETHOD(SetFrequency6)(int value) = 0;
  STDMETHOD(SetFrequency7)(int value) = 0;
  STDMETHOD(SetFrequency8)(int value) = 0;
  STDMETHOD(SetFrequency9)(int value) = 0;
  STDMETHOD(SetGain1)(int value) = 0;
  STDMETHOD(SetGain2)(int value) = 0;
  STDMETHOD(SetGain3)(int value) = 0;
  STDMETHOD(SetGain4)(int value) = 0;
  STDMETHOD(SetGain5)(int value) = 0;
  STDMETHOD(SetGain6)(int value) = 0;
  STDMETHOD(SetGain7)(int value) = 0;
  STDMETHOD(SetGain8)(int value) = 0;
  STDMETHOD(SetGain9)(int value) = 0;
  STDMETHOD(SetWidth1)(int value) = 0;
  STDMETHOD(SetWidth2)(int value) = 0;
  STDMETHOD(SetWidth3)(int value) = 0;
  STDMETHOD(SetWidth4)(int value) = 0;
  STDMETHOD(SetWidth5)(int value) = 0;
  STDMETHOD(SetWidth6)(int value) = 0;
  STDMETHOD(SetWidth7)(int value) = 0;
  STDMETHOD(SetWidth8)(int value) = 0;
  STDMETHOD(SetWidth9)(int value) = 0;
  STDMETHOD(SetOutputGain)(int value) = 0;
  STDMETHOD(SetLowShelfFrequency)(int value) = 0;
  STDMETHOD(SetLowShelfGain)(int value) = 0;
  STDMETHOD(SetHighShelfFrequency)(int value) = 0;
  STDMETHOD(SetHighShelfGain)(int value) = 0;
  STDMETHOD(SetBandMode)(int value) = 0;
  // Stores the pages' rate unchecked and returns it as the result.
  STDMETHOD(SetSampleRate)(int rate) = 0;
  STDMETHOD(GetParams)(ParamEqSettings* block) = 0;
  // Clamps every field; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const ParamEqSettings* block) = 0;
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format, int which) = 0;
  // Posts WM_COMMAND (id, code) to `window` on changes; id 0 unregisters it. 8 windows.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
};

VS_INTERFACE_IID(IParametricEqParams, IID_IParametricEqParams);
