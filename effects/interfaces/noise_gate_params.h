// The noise gate (VsFxNoiseGate): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_NoiseGateFilter = {0x1D3BAA0B, 0xE284, 0x4B42, {0xAF, 0x9B, 0xEF, 0x3E, 0xC7, 0x27, 0xAC, 0x35}};
inline constexpr CLSID CLSID_NoiseGatePage = {0x75063EDA, 0x7EDC, 0x48B8, {0xAC, 0xF6, 0x04, 0xD7, 0xA2, 0x2A, 0xDF, 0xF8}};
inline constexpr IID IID_INoiseGateParams = {0x2A1AF168, 0x57EA, 0x4D08, {0x9A, 0xC0, 0x79, 0xEC, 0x6F, 0x29, 0xDA, 0xB1}};

// Stored as 16 bytes: double threshold at 0, int32 attack at 8, int32 release at 12.
struct NoiseGateParamBlock {
  double threshold;  // dB, -90..0
  int32_t attack;    // ms, 1..500
  int32_t release;   // ms, 1..5000
};

inline constexpr double kNoiseGateMinThreshold = -90.0;
inline constexpr int32_t kNoiseGateMaxAttack = 500;
inline constexpr int32_t kNoiseGateMaxRelease = 5000;

struct INoiseGateParams : IUnknown {
  STDMETHOD(GetParams)(NoiseGateParamBlock* block) = 0;
  // Clamps every field; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const NoiseGateParamBlock* block) = 0;
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(int which, WAVEFORMATEX* format) = 0;
  // Posts WM_COMMAND (id, code) to `window` on changes; id 0 unregisters it.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetThreshold)(double* dB) = 0;
  STDMETHOD(SetThreshold)(double dB) = 0;
  STDMETHOD(GetAttack)(int* ms) = 0;
  STDMETHOD(SetAttack)(int ms) = 0;
  STDMETHOD(GetRelease)(int* ms) = 0;
  STDMETHOD(SetRelease)(int ms) = 0;
};

VS_INTERFACE_IID(INoiseGateParams, IID_INoiseGateParams);
