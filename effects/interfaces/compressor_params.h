// The compressor (VsFxCompressor): its classes, its parameter block and its parameter interface.
// The interface has no whole-block get or set; the block exists for persistence and presets.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_CompressorFilter = {0x78A6B92F, 0xF61C, 0x4009, {0xA7, 0x9E, 0x6F, 0xD6, 0xF0, 0x74, 0xC3, 0x03}};
inline constexpr CLSID CLSID_CompressorPage = {0xE67CFE53, 0x2774, 0x4E7A, {0x88, 0x32, 0x88, 0x5D, 0xE1, 0xBC, 0x48, 0x49}};
inline constexpr IID IID_ICompressorParams = {0x9EE5028F, 0x30A6, 0x4E19, {0x91, 0x4B, 0x47, 0xD2, 0xEF, 0xA6, 0x20, 0x77}};

// Stored as 40 bytes: five doubles in this order.
struct CompressorParamBlock {
  double threshold;  // dB, -60..0
  double ratio;      // x:1, 1..20
  double gain;       // output gain, dB, -6..6
  double attack;     // ms, 0..1000
  double release;    // ms, 0..3000
};

struct ICompressorParams : IUnknown {
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(int which, WAVEFORMATEX* format) = 0;
  // Posts WM_COMMAND (id, code) to `window` on format changes and loads; id 0 unregisters it.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetThreshold)(double* dB) = 0;
  STDMETHOD(SetThreshold)(double dB) = 0;
  STDMETHOD(GetRatio)(double* ratio) = 0;
  STDMETHOD(SetRatio)(double ratio) = 0;
  STDMETHOD(GetGain)(double* dB) = 0;
  STDMETHOD(SetGain)(double dB) = 0;
  STDMETHOD(GetAttack)(double* ms) = 0;
  STDMETHOD(SetAttack)(double ms) = 0;
  STDMETHOD(GetRelease)(double* ms) = 0;
  STDMETHOD(SetRelease)(double ms) = 0;
};

VS_INTERFACE_IID(ICompressorParams, IID_ICompressorParams);
