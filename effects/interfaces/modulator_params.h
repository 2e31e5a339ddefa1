// The modulator (VsFxModulator): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_ModulatorFilter = {0x6AC455E7, 0xC9AF, 0x4AFB, {0xB5, 0x58, 0xF5, 0x4F, 0x92, 0xEB, 0x61, 0xAE}};
inline constexpr CLSID CLSID_ModulatorPage = {0x2628C0F0, 0x0F55, 0x4F8B, {0xB9, 0xC1, 0x86, 0x1A, 0x66, 0x02, 0xC6, 0x5F}};
inline constexpr IID IID_IModulatorParams = {0xEAFC1D54, 0x294E, 0x49EB, {0xAD, 0x6B, 0xA4, 0x3C, 0x4F, 0xC2, 0xED, 0xFC}};

inline constexpr int32_t kModulatorTremolo = 0;
inline constexpr int32_t kModulatorRing = 1;
inline constexpr int32_t kModulatorVibrato = 2;

// Stored as 16 bytes: four int32.
struct ModulatorParamBlock {
  int32_t frequency;  // 0..10000, low to high
  int32_t depth;      // 0..10000, shallow to deep
  int32_t type;       // 0 tremolo, 1 ring modulator, 2 vibrato
  int32_t wave;       // 0 sine, 1 rectangle, 2 sawtooth, 3 triangle
};

struct IModulatorParams : IUnknown {
  STDMETHOD(GetParams)(ModulatorParamBlock* block) = 0;
  // Clamps every field; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const ModulatorParamBlock* block) = 0;
  // The stream format's first 18 bytes; VFW_E_NOT_CONNECTED before connection.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format) = 0;
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetModulationFrequency)(int* value) = 0;
  STDMETHOD(SetModulationFrequency)(int value) = 0;
  STDMETHOD(GetModulationDepth)(int* value) = 0;
  STDMETHOD(SetModulationDepth)(int value) = 0;
  STDMETHOD(GetModulatorType)(int* value) = 0;
  STDMETHOD(SetModulatorType)(int value) = 0;
  STDMETHOD(GetModulatorWave)(int* value) = 0;
  STDMETHOD(SetModulatorWave)(int value) = 0;
};

VS_INTERFACE_IID(IModulatorParams, IID_IModulatorParams);
