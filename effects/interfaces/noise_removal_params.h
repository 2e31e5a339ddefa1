// The noise removal (VsFxNoiseRemove): its classes, its parameter block and its parameter
// interface. The filter also answers INoiseProfile (noise_profile.h).
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_NoiseRemovalFilter = {0xD7EC9E13, 0x5202, 0x4EE6, {0x8F, 0x72, 0xF8, 0x43, 0xEC, 0xA4, 0x32, 0x71}};
inline constexpr CLSID CLSID_NoiseRemovalPage = {0xC37C89AD, 0xA6CC, 0x4D2D, {0x89, 0x74, 0xCC, 0x2B, 0x50, 0x79, 0x5C, 0xD2}};
inline constexpr IID IID_INoiseRemovalParams = {0x56855609, 0x2614, 0x43B4, {0xBD, 0xCC, 0x2F, 0x3D, 0xE0, 0xBA, 0xD2, 0xCB}};

inline constexpr int kNoiseRemovalMax = 600;

// Stored as 8 bytes: int32 attenuation, int32 activation threshold.
struct NoiseRemovalParamBlock {
  int32_t attenuation;          // 0..600; 600 gives a floor gain of zero
  int32_t activationThreshold;  // 0..600: 600 minus the page's sensitivity
};

struct INoiseRemovalParams : IUnknown {
  STDMETHOD(GetParams)(NoiseRemovalParamBlock* block) = 0;
  // Clamps both fields; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const NoiseRemovalParamBlock* block) = 0;
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format, int which) = 0;
  // Posts WM_COMMAND (id, code) to `window` on changes; id 0 unregisters it.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetAttenuation)(int* value) = 0;
  STDMETHOD(SetAttenuation)(int value) = 0;
  STDMETHOD(GetActivationThreshold)(int* value) = 0;
  STDMETHOD(SetActivationThreshold)(int value) = 0;
};

VS_INTERFACE_IID(INoiseRemovalParams, IID_INoiseRemovalParams);
