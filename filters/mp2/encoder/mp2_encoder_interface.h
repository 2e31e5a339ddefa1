// The layer II encoder filter's identity and its settings interface.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_Mp2Encoder = {0xF44F2124, 0x4A2A, 0x44DD, {0xB6, 0xB7, 0xEC, 0x83, 0x51, 0xE0, 0xED, 0xEC}};
inline constexpr CLSID CLSID_Mp2EncoderPropertyPage = {
    0x478C73AD, 0x900E, 0x4344, {0x97, 0x01, 0x72, 0xA5, 0x12, 0xE8, 0x22, 0x1E}};
// What the encoder and decoder filters report as their persisted class.
inline constexpr CLSID CLSID_Mp2PersistClass = {
    0xBF24DA27, 0x946D, 0x42CB, {0xAF, 0x8A, 0xA3, 0xC5, 0x4B, 0x53, 0xAD, 0x44}};
inline constexpr IID IID_IMp2EncoderSettings = {
    0xDE6CE7DF, 0xDC54, 0x4DCF, {0x8C, 0x58, 0x95, 0xCF, 0xEE, 0xFE, 0xC4, 0x0D}};

struct IMp2EncoderSettings : IUnknown {
  // The connected input's format, else null.
  STDMETHOD_(const WAVEFORMATEX*, GetInputFormat)() PURE;
  // The filter's bit rate in kbit/s, valid for the filter's life. Read and write it as
  // std::atomic_ref<int>: the encoder reads it on the thread that starts a run.
  STDMETHOD_(int*, GetBitRateVariable)() PURE;
  // "MPEG Audio Layer-2 <rate> kbit/s Mono|Stereo" in task memory; E_FAIL without an input.
  STDMETHOD(GetDescription)(LPWSTR* text) PURE;
  // 1 when the bit rate is offered for the input's rate and channels, else 0.
  STDMETHOD_(int, IsBitRateSupported)() PURE;
};

VS_INTERFACE_IID(IMp2EncoderSettings, IID_IMp2EncoderSettings);
