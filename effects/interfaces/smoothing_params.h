// The smoothing effect (VsFxSmoothing): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_SmoothingFilter = {0x4000CE07, 0x7959, 0x476B, {0x8B, 0x9C, 0xE2, 0xDF, 0x45, 0x5B, 0xA2, 0x95}};
inline constexpr CLSID CLSID_SmoothingPage = {0x997C1F1A, 0x3C67, 0x412D, {0xAF, 0x31, 0x79, 0xAD, 0x50, 0x04, 0x85, 0xC1}};
inline constexpr IID IID_ISmoothingParams = {0xEB841FF4, 0x5D22, 0x4CEA, {0x9A, 0x87, 0x20, 0xD3, 0xA4, 0xC5, 0x5C, 0x74}};

// Stored as 4 bytes: the strength k; each sample becomes the mean of the 2k + 1 around it.
struct SmoothingParamBlock {
  int32_t strength;  // 1..10
};

struct ISmoothingParams : IUnknown {
  STDMETHOD(GetParams)(SmoothingParamBlock* block) = 0;
  // Strength limited to 1..10.
  STDMETHOD(SetParams)(const SmoothingParamBlock* block) = 0;
  // The input (0) or output (1) format; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format, int which) = 0;
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetStrength)(int* strength) = 0;
  STDMETHOD(SetStrength)(int strength) = 0;
};

VS_INTERFACE_IID(ISmoothingParams, IID_ISmoothingParams);
