// The pitch shift (VsFxPitchShift): its classes, its parameter block and its parameter interface.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_PitchShiftFilter = {0x1D892D7E, 0xB831, 0x4C89, {0xB1, 0x05, 0xCD, 0xF6, 0x30, 0xE5, 0x74, 0x95}};
inline constexpr CLSID CLSID_PitchShiftPage = {0x241426BE, 0xC9F0, 0x4B48, {0x84, 0xF4, 0xEE, 0x45, 0xAE, 0x4C, 0x5D, 0x59}};
inline constexpr IID IID_IPitchShiftParams = {0x8FDF451D, 0x44E9, 0x422D, {0xAB, 0xB5, 0xAC, 0xA2, 0x6C, 0xA5, 0x42, 0xA5}};

// Stored as 8 bytes: int32 semitones, int32 sameLength.
struct PitchShiftSettings {
  int32_t semitones;   // -36..35
  int32_t sameLength;  // -1..1; nonzero keeps the length (shifts of at most 12 semitones)
};

struct IPitchShiftParams : IUnknown {
  // 1 before a preview, 0 before applying.
  STDMETHOD(SetPreviewMode)(int preview) = 0;
  STDMETHOD(GetParams)(PitchShiftSettings* settings) = 0;
  // Both fields clamped; marks the settings changed even when nothing differs.
  STDMETHOD(SetParams)(const PitchShiftSettings* settings) = 0;
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format, int which) = 0;
  // Posts WM_COMMAND (id, code) to `window` on format changes and loads; id 0 unregisters it.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetSemitones)(int* semitones) = 0;
  STDMETHOD(SetSemitones)(int semitones) = 0;
  STDMETHOD(GetSameLength)(int* sameLength) = 0;
  STDMETHOD(SetSameLength)(int sameLength) = 0;
};

VS_INTERFACE_IID(IPitchShiftParams, IID_IPitchShiftParams);
