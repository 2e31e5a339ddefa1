// The MPEG encoder filter's class ids and its two settings interfaces.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "kernel/types.h"

// {14EFCEAE-E5A9-4403-8881-B479F6052BD3}
inline constexpr CLSID CLSID_MpegEncoder = {0x14EFCEAE, 0xE5A9, 0x4403, {0x88, 0x81, 0xB4, 0x79, 0xF6, 0x05, 0x2B, 0xD3}};
// {B2DED8A7-D6EA-43C2-A018-5BCD0D2D0D28}
inline constexpr CLSID CLSID_MpegEncoderPage = {0xB2DED8A7, 0xD6EA, 0x43C2, {0xA0, 0x18, 0x5B, 0xCD, 0x0D, 0x2D, 0x0D, 0x28}};
// {D1872920-5B00-11D3-8830-004033B078F9}
inline constexpr IID IID_IMpegEncoderParams = {0xD1872920, 0x5B00, 0x11D3, {0x88, 0x30, 0x00, 0x40, 0x33, 0xB0, 0x78, 0xF9}};
// {C3368059-C973-4BFC-AD5B-ED91386818F9}
inline constexpr IID IID_IMpegEncoderOptions = {0xC3368059, 0xC973, 0x4BFC, {0xAD, 0x5B, 0xED, 0x91, 0x38, 0x68, 0x18, 0xF9}};

// The encoder's 27 settings; -1 stands for the default. Those with a meaning to the filter and
// its page are named.
struct MpegEncoderParams {
  static constexpr int kCount = 27;
  static constexpr int kMpegType = 2;          // 0 MPEG-2, 1 MPEG-1, 2..5 further types
  static constexpr int kFrameRateCode = 3;     // 1 23.97, 2 24, 3 25, 4 29.97, 5 30
  static constexpr int kAverageBitRate = 4;    // bits per second
  static constexpr int kTypeCompanion = 8;     // 12 for the types 2 and 5, else 2
  static constexpr int kAudioTable = 11;       // 0: the mono table of the description text
  static constexpr int kAudioBitRateCode = 12; // 0..9
  static constexpr int kAudioRate = 13;        // Hz
  static constexpr int kFrameLimit = 14;       // -1 none
  static constexpr int kRateMode = 16;         // 1 constant, 2 variable
  static constexpr int kMaximumBitRate = 19;
  static constexpr int kAverageBitRateShown = 20;
  static constexpr int kMaximumBitRateAgain = 21;
  int32_t value[kCount];
};
static_assert(sizeof(MpegEncoderParams) == 108);

struct IMpegEncoderParams : IUnknown {
  // Copies the 27 values: 0; null sets all to -1 and returns -1. Both mark the settings changed.
  STDMETHOD(SetParams)(const MpegEncoderParams* params) PURE;
  // 0, or -1 for null.
  STDMETHOD(GetParams)(MpegEncoderParams* params) PURE;
  // 1 when the pin has a connection, else 0.
  STDMETHOD_(LONG, IsVideoConnected)() PURE;
  STDMETHOD_(LONG, IsAudioConnected)() PURE;
};

struct IMpegEncoderOptions : IUnknown {
  // Whether the page offers "No Recompression", and the box itself. Reported only.
  STDMETHOD(SetOptions)(LONG offerNoRecompression, LONG noRecompression) PURE;
  STDMETHOD(GetNoRecompression)(LONG* noRecompression) PURE;
  STDMETHOD(GetOptions)(LONG* offerNoRecompression, LONG* noRecompression) PURE;
  // The settings as lines of text, in task memory.
  STDMETHOD(GetDescriptionText)(LPWSTR* text) PURE;
};

VS_INTERFACE_IID(IMpegEncoderParams, IID_IMpegEncoderParams);
VS_INTERFACE_IID(IMpegEncoderOptions, IID_IMpegEncoderOptions);

// The system's video compressor category, where the filter is registered a second time.
// {33D9A760-90C8-11D0-BD43-00A0C911CE86}
inline constexpr CLSID kVideoCompressorCategory = {0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
