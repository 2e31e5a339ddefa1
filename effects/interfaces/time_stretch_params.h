// The time stretch (VsFxTimeStretch): its classes, its parameter block and its parameter
// interface.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_TimeStretchFilter = {0x7D1D668D, 0x0C3A, 0x4613, {0xAA, 0xBD, 0x60, 0x5C, 0xD4, 0x3B, 0x9E, 0x43}};
inline constexpr CLSID CLSID_TimeStretchPage = {0x6F8D0C9B, 0x0344, 0x4470, {0xB0, 0x23, 0xEE, 0x15, 0x29, 0x47, 0x4F, 0x3B}};
inline constexpr IID IID_ITimeStretchParams = {0xFF655BCA, 0x996E, 0x45B1, {0x9B, 0x55, 0x50, 0x0C, 0xC8, 0x47, 0xB3, 0x2E}};

// Stored as 32 bytes, little-endian, in this order.
struct TimeStretchSettings {
  float ratio;                // output length / input length, 0.5..2.0
  int32_t attackInfo;         // 1: attackThresholdDb reaches the engine; 0: it gets 0 dB
  int32_t attackThresholdDb;  // -32..-1
  int32_t rampInMs;           // transient envelope ramp-in (A), 0..300
  int32_t rampOutMs;          // ramp-out (B), 0..300
  int32_t holdMs;             // hold (C), 0..300
  float gainAdjustmentDb;     // limiter level, 0.0..6.0
  int32_t ratioMode;          // 1: the page sets the ratio; 0: a target duration
};

struct ITimeStretchParams : IUnknown {
  // 1 before a preview, 0 before applying.
  STDMETHOD(SetPreviewMode)(int preview) = 0;
  // The frames the host is about to process, and the rate that turns them into seconds.
  STDMETHOD(SetSelectionLength)(uint32_t low, uint32_t high) = 0;
  STDMETHOD(GetSelectionLength)(uint64_t* frames) = 0;
  STDMETHOD(SetSampleRate)(int rate) = 0;
  STDMETHOD(GetSampleRate)(int* rate) = 0;
  // Whether the page may offer duration mode.
  STDMETHOD(SetDurationAvailable)(int available) = 0;
  STDMETHOD(GetDurationAvailable)(int* available) = 0;
  STDMETHOD(GetParams)(TimeStretchSettings* settings) = 0;
  // Every field clamped as its setter clamps it; marks the settings changed even when nothing differs.
  STDMETHOD(SetParams)(const TimeStretchSettings* settings) = 0;
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format, int which) = 0;
  // Posts WM_COMMAND (id, code) to `window` on format changes and loads; id 0 unregisters it.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetRatio)(float* ratio) = 0;
  STDMETHOD(SetRatio)(float ratio) = 0;
  STDMETHOD(GetAttackInfo)(int* on) = 0;
  STDMETHOD(SetAttackInfo)(int on) = 0;
  STDMETHOD(GetAttackThreshold)(int* dB) = 0;
  STDMETHOD(SetAttackThreshold)(int dB) = 0;
  STDMETHOD(GetRampInTime)(int* ms) = 0;
  STDMETHOD(SetRampInTime)(int ms) = 0;
  STDMETHOD(GetRampOutTime)(int* ms) = 0;
  STDMETHOD(SetRampOutTime)(int ms) = 0;
  STDMETHOD(GetHoldTime)(int* ms) = 0;
  STDMETHOD(SetHoldTime)(int ms) = 0;
  STDMETHOD(GetGainAdjustment)(float* dB) = 0;
  STDMETHOD(SetGainAdjustment)(float dB) = 0;
  STDMETHOD(GetRatioMode)(int* ratioMode) = 0;
  STDMETHOD(SetRatioMode)(int ratioMode) = 0;
};

VS_INTERFACE_IID(ITimeStretchParams, IID_ITimeStretchParams);
