// The gain effect (VsFxGain): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"


inline constexpr CLSID CLSID_GainFilter = {0x8F63BDF1, 0xB09A, 0x11D4, {0x83, 0x7F, 0x00, 0x10, 0x5A, 0xCE, 0x67, 0x3C}};
inline constexpr CLSID CLSID_GainPage = {0x8F63BDF2, 0xB09A, 0x11D4, {0x83, 0x7F, 0x00, 0x10, 0x5A, 0xCE, 0x67, 0x3C}};
inline constexpr IID IID_IGainParams = {0x8F63BDF4, 0xB09A, 0x11D4, {0x83, 0x7F, 0x00, 0x10, 0x5A, 0xCE, 0x67, 0x3C}};

// Stored as 8 bytes: int32 unit at 0, float32 factor at 4.
struct GainParamBlock {
  int32_t unit;   // how the page shows the factor: 0 percent, 1 decibels
  float percent;  // the factor in percent, -8388608..8388608; 100 leaves the sound unchanged
};

inline constexpr float kGainPercentLimit = 8388608.0f;

struct IGainParams : IUnknown {
  STDMETHOD(GetParams)(GainParamBlock* block) = 0;
  // Clamps both fields; a factor that is not a number is refused with E_INVALIDARG.
  STDMETHOD(SetParams)(const GainParamBlock* block) = 0;
  // The connected format's first 18 bytes; VFW_E_NOT_CONNECTED before any connection.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format) = 0;
  // Posts WM_COMMAND (id, code) to `window` on changes; id 0 unregisters it.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetUnit)(int* unit) = 0;
  STDMETHOD(SetUnit)(int unit) = 0;
  STDMETHOD(GetGain)(float* percent) = 0;
  // Clamped to +-8388608; a factor that is not a number is refused with E_INVALIDARG.
  STDMETHOD(SetGain)(float percent) = 0;
};

VS_INTERFACE_IID(IGainParams, IID_IGainParams);
