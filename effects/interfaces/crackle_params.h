// The crackle reduction (VsFxCrackle): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_CrackleReductionFilter = {0x44111129, 0xD4F6, 0x4142, {0xBC, 0xC6, 0x72, 0x40, 0x9A, 0x51, 0x5B, 0x38}};
inline constexpr CLSID CLSID_CrackleReductionPage = {0x702C74B2, 0xDAEA, 0x40A9, {0x91, 0x2D, 0x84, 0x9D, 0x6F, 0x91, 0x57, 0x1A}};
inline constexpr IID IID_ICrackleReductionParams = {0x6799241A, 0xAA88, 0x405D, {0x93, 0x30, 0xB9, 0x0E, 0xBF, 0xD5, 0x86, 0x33}};

inline constexpr double kCrackleMinSensitivity = 5.0;
inline constexpr double kCrackleMaxSensitivity = 9.0;

// Stored as 8 bytes: the double sensitivity.
struct CrackleReductionParamBlock {
  double sensitivity;  // 5.0 (finds fewest clicks) .. 9.0 (most)
};

struct ICrackleReductionParams : IUnknown {
  STDMETHOD(GetParams)(CrackleReductionParamBlock* block) = 0;
  // Clamps the sensitivity; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const CrackleReductionParamBlock* block) = 0;
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(int which, WAVEFORMATEX* format) = 0;
  // Posts WM_COMMAND (id, code) to `window` on changes; id 0 unregisters it.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetSensitivity)(double* sensitivity) = 0;
  STDMETHOD(SetSensitivity)(double sensitivity) = 0;
};

VS_INTERFACE_IID(ICrackleReductionParams, IID_ICrackleReductionParams);
