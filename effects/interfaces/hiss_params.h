// The hiss reduction (VsFxHiss): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_HissReductionFilter = {0xAB652B18, 0x2CF6, 0x45E5, {0x95, 0xCD, 0x35, 0xB3, 0xF9, 0x83, 0x8E, 0x47}};
inline constexpr CLSID CLSID_HissReductionPage = {0xD12474D8, 0x1ABD, 0x48F5, {0x83, 0x0A, 0x49, 0xDE, 0x1D, 0xF5, 0x2B, 0x3E}};
inline constexpr IID IID_IHissReductionParams = {0x0C1086F0, 0xF628, 0x42DA, {0xA4, 0x99, 0xE2, 0xFD, 0x7B, 0x5D, 0x5A, 0x34}};

// Stored as 4 bytes: int32 strength.
struct HissReductionParamBlock {
  int32_t strength;  // 1 (low) .. 100 (high)
};

struct IHissReductionParams : IUnknown {
  STDMETHOD(GetParams)(HissReductionParamBlock* block) = 0;
  // Clamps the strength; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const HissReductionParamBlock* block) = 0;
  // The connected format's first 18 bytes; VFW_E_NOT_CONNECTED before any connection.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format) = 0;
  // Posts WM_COMMAND (id, code) to `window` on changes; id 0 unregisters it.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetStrength)(int* strength) = 0;
  STDMETHOD(SetStrength)(int strength) = 0;
};

VS_INTERFACE_IID(IHissReductionParams, IID_IHissReductionParams);
