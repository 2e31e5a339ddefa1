// The hum reduction (VsFxHum): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_HumReductionFilter = {0xDA931E21, 0xD731, 0x11D4, {0x83, 0xC5, 0x00, 0x10, 0x5A, 0xCE, 0x67, 0x3C}};
inline constexpr CLSID CLSID_HumReductionPage = {0xDA931E22, 0xD731, 0x11D4, {0x83, 0xC5, 0x00, 0x10, 0x5A, 0xCE, 0x67, 0x3C}};
inline constexpr IID IID_IHumReductionParams = {0xDA931E24, 0xD731, 0x11D4, {0x83, 0xC5, 0x00, 0x10, 0x5A, 0xCE, 0x67, 0x3C}};

inline constexpr int32_t kHumModeDetect = 0;
inline constexpr int32_t kHumMode50 = 1;
inline constexpr int32_t kHumMode60 = 2;

// Stored as 8 bytes: int32 mode at 0, int32 strength at 4.
struct HumReductionParamBlock {
  int32_t mode;      // kHumModeDetect, kHumMode50 or kHumMode60
  int32_t strength;  // 5 (narrow notches) .. 1000 (wide)
};

struct IHumReductionParams : IUnknown {
  STDMETHOD(GetParams)(HumReductionParamBlock* block) = 0;
  // Clamps both fields; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const HumReductionParamBlock* block) = 0;
  // The connected format's first 18 bytes; VFW_E_NOT_CONNECTED before any connection.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format) = 0;
  // Posts WM_COMMAND (id, code) to `window` on changes; id 0 unregisters it.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetMode)(int* mode) = 0;
  STDMETHOD(SetMode)(int mode) = 0;
  STDMETHOD(GetStrength)(int* strength) = 0;
  STDMETHOD(SetStrength)(int strength) = 0;
};

VS_INTERFACE_IID(IHumReductionParams, IID_IHumReductionParams);
