// The reverb (VsFxReverb): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_ReverbFilter = {0x248C9200, 0xA253, 0x4CA7, {0x9E, 0xE8, 0xCD, 0xC5, 0x09, 0xA2, 0x98, 0x7C}};
inline constexpr CLSID CLSID_ReverbPage = {0xB60011B4, 0x1ACE, 0x4A38, {0x90, 0xDD, 0x8C, 0x5E, 0x8D, 0xE9, 0x1C, 0x66}};
inline constexpr CLSID CLSID_ReverbAdvancedPage = {0xB5B0FD62, 0x353B, 0x447E, {0xAB, 0xE6, 0x8D, 0x3A, 0x40, 0x14, 0x0E, 0x81}};
inline constexpr IID IID_IReverbParams = {0xE269936C, 0xCC2B, 0x4E95, {0x81, 0xCE, 0xD1, 0xF2, 0x52, 0x61, 0x16, 0x17}};

// Stored as 36 bytes: nine int32 in this order.
struct ReverbParamBlock {
  int32_t reflectionType;       // 0 room (small), 1 room (large), 2 hall (small), 3 hall (large)
  int32_t reverbLength;         // ms, 0..3000: reverberation time and tail length
  int32_t earlyReflectionTime;  // 0.1 ms, 0..500
  int32_t spread;               // ms, 0..10: channel-to-channel offset of the delays
  int32_t dryLevel;             // dry gain x 20000, 0..20000
  int32_t outputLevel;          // wet gain x 20000 - 10, 0..20000
  int32_t eqLow;                // (value - 120) / 10 dB, 0..240
  int32_t eqMiddle;
  int32_t eqHigh;
};

struct IReverbParams : IUnknown {
  STDMETHOD(GetParams)(ReverbParamBlock* block) = 0;
  // Clamps every field; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const ReverbParamBlock* block) = 0;
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format, int which) = 0;
  // Four windows at most.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetReflectionType)(int* value) = 0;
  STDMETHOD(SetReflectionType)(int value) = 0;
  STDMETHOD(GetReverbLength)(int* value) = 0;
  STDMETHOD(SetReverbLength)(int value) = 0;
  STDMETHOD(GetEarlyReflectionTime)(int* value) = 0;
  STDMETHOD(SetEarlyReflectionTime)(int value) = 0;
  STDMETHOD(GetSpread)(int* value) = 0;
  STDMETHOD(SetSpread)(int value) = 0;
  STDMETHOD(GetDryLevel)(int* value) = 0;
  STDMETHOD(SetDryLevel)(int value) = 0;
  STDMETHOD(GetOutputLevel)(int* value) = 0;
  STDMETHOD(SetOutputLevel)(int value) = 0;
  STDMETHOD(GetEqLow)(int* value) = 0;
  STDMETHOD(SetEqLow)(int value) = 0;
  STDMETHOD(GetEqMiddle)(int* value) = 0;
  STDMETHOD(SetEqMiddle)(int value) = 0;
  STDMETHOD(GetEqHigh)(int* value) = 0;
  STDMETHOD(SetEqHigh)(int value) = 0;
};

VS_INTERFACE_IID(IReverbParams, IID_IReverbParams);
