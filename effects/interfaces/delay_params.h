// The delay (VsFxDelay): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_DelayFilter = {0x735B2DA3, 0xB960, 0x478F, {0xA8, 0x2F, 0x9C, 0x57, 0x60, 0xED, 0x21, 0x9F}};
inline constexpr CLSID CLSID_DelayPage = {0xFA0E614E, 0xB39D, 0x4E40, {0x8B, 0x3C, 0x16, 0x54, 0x22, 0x57, 0xD5, 0x26}};
inline constexpr IID IID_IDelayParams = {0xF56A5B15, 0x32AB, 0x4487, {0x81, 0xF2, 0x6B, 0x5A, 0x99, 0xFB, 0x64, 0xC1}};

inline constexpr int kDelayMaxTaps = 5;

// Stored as 32 bytes: five float tap levels, the float dry level, uint32 tap count, int32 interval.
struct DelayParamBlock {
  float tapLevel[kDelayMaxTaps];  // percent; maxima 100, 70, 51.2, 40.96, 32.768; minimum 0.1
  float dryLevel;                 // percent, 0..100
  uint32_t tapCount;              // 1..5
  int32_t tapInterval;            // ms, 1..2000
};

struct IDelayParams : IUnknown {
  STDMETHOD(GetParams)(DelayParamBlock* block) = 0;
  // Clamps every field (a NaN level becomes its minimum); marks the record changed even when
  // nothing differs.
  STDMETHOD(SetParams)(const DelayParamBlock* block) = 0;
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format, int which) = 0;
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  // The single-field level setters turn a NaN into the level's maximum.
  STDMETHOD(GetTapLevel1)(float* percent) = 0;
  STDMETHOD(SetTapLevel1)(float percent) = 0;
  STDMETHOD(GetTapLevel2)(float* percent) = 0;
  STDMETHOD(SetTapLevel2)(float percent) = 0;
  STDMETHOD(GetTapLevel3)(float* percent) = 0;
  STDMETHOD(SetTapLevel3)(float percent) = 0;
  STDMETHOD(GetTapLevel4)(float* percent) = 0;
  STDMETHOD(SetTapLevel4)(float percent) = 0;
  STDMETHOD(GetTapLevel5)(float* percent) = 0;
  STDMETHOD(SetTapLevel5)(float percent) = 0;
  STDMETHOD(GetDryLevel)(float* percent) = 0;
  STDMETHOD(SetDryLevel)(float percent) = 0;
  STDMETHOD(GetTapCount)(UINT* count) = 0;
  STDMETHOD(SetTapCount)(UINT count) = 0;
  STDMETHOD(GetTapInterval)(int* ms) = 0;
  STDMETHOD(SetTapInterval)(int ms) = 0;
};

VS_INTERFACE_IID(IDelayParams, IID_IDelayParams);
