// The noise learning (VsFxNoiseLearn): its classes, its parameter block and its parameter
// interface. The filter also answers INoiseProfile (noise_profile.h).
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_NoiseLearnFilter = {0xD76D7122, 0x5310, 0x4D06, {0xB0, 0xC2, 0xC8, 0x8A, 0x32, 0xFF, 0x51, 0x6D}};
inline constexpr CLSID CLSID_NoiseLearnPage = {0xF2A47E85, 0x85B3, 0x4331, {0xAD, 0xA1, 0x7E, 0x8D, 0x68, 0x9B, 0xFC, 0xE5}};
inline constexpr IID IID_INoiseLearnParams = {0x555DC694, 0x432D, 0x4AB8, {0xB7, 0x38, 0x5C, 0x8D, 0xE2, 0x72, 0x27, 0x74}};

// Stored as 16 bytes, four int32 in this order.
struct NoiseLearnParamBlock {
  int32_t trainingSets;        // 5..300: table entries per channel (MaxSize)
  int32_t noiseResolution;     // 12..14: base-2 exponent of the frame length at 44100 Hz
  int32_t trainingIterations;  // 1..20: frames averaged into each entry (AvgNum)
  int32_t noiseType;           // 1..4: the learning frames' window
};

struct INoiseLearnParams : IUnknown {
  STDMETHOD(GetParams)(NoiseLearnParamBlock* block) = 0;
  // Clamps each field; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const NoiseLearnParamBlock* block) = 0;
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format, int which) = 0;
  // Posts WM_COMMAND (id, code) to `window` on changes; id 0 unregisters it.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetTrainingSets)(int* value) = 0;
  STDMETHOD(SetTrainingSets)(int value) = 0;
  STDMETHOD(GetNoiseResolution)(int* value) = 0;
  STDMETHOD(SetNoiseResolution)(int value) = 0;
  STDMETHOD(GetTrainingIterations)(int* value) = 0;
  STDMETHOD(SetTrainingIterations)(int value) = 0;
  STDMETHOD(GetNoiseType)(int* value) = 0;
  STDMETHOD(SetNoiseType)(int value) = 0;
};

VS_INTERFACE_IID(INoiseLearnParams, IID_INoiseLearnParams);
