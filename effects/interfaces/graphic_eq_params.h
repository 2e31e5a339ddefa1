// The 20-band graphic equalizer (VsFxGraphicEq): its classes, its parameter block and its
// parameter interface. The host gives the document's rate to SetSampleRate after it creates the
// filter; the pages disable the bands at or above half of it.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_GraphicEqFilter = {0x4528A621, 0x9139, 0x4F55, {0x85, 0xEF, 0x94, 0x93, 0xEF, 0xB0, 0x0D, 0x46}};
inline constexpr CLSID CLSID_GraphicEqIirPage = {0x7670C752, 0xB980, 0x4948, {0x92, 0x67, 0x5A, 0x9B, 0x50, 0x29, 0x8B, 0x6A}};
inline constexpr CLSID CLSID_GraphicEqFirPage = {0xB10394F5, 0xC207, 0x4577, {0x80, 0x02, 0x4B, 0xC4, 0xA2, 0x71, 0x9B, 0x0A}};
inline constexpr IID IID_IGraphicEqParams = {0x5741B659, 0x8713, 0x42C9, {0xA5, 0x17, 0xE2, 0x29, 0xCE, 0xB1, 0x68, 0x28}};

inline constexpr int kGraphicEqBands = 20;
inline constexpr int32_t kGraphicEqMinGain = -600, kGraphicEqMaxGain = 200;  // 0.1 dB

// Stored as 88 bytes: 22 int32 in this order.
struct GraphicEqSettings {
  int32_t bandGain[kGraphicEqBands];  // 0.1 dB, bands at 31.5 Hz .. 22 kHz
  int32_t masterGain;                 // 0.1 dB
  int32_t firMode;                    // 0 IIR, 1 FIR
};
static_assert(sizeof(GraphicEqSettings) == 88);

// Band centres in Hz, band 0 .. 19.
inline constexpr double kGraphicEqCentres[kGraphicEqBands] = {
    31.5, 44, 63, 88, 125, 175, 250, 350, 500, 700, 1000, 1400, 2000, 2800, 4000, 5500, 8000, 11000, 16000, 22000};

// A setter clamps, and marks the record changed only when the value differs from the stored one.
struct IGraphicEqParams : IUnknown {
  STDMETHOD(GetBandGain0)(int* value) = 0;
  STDMETHOD(GetBandGain1)(int* value) = 0;
  STDMETHOD(GetBandGain2)(int* value) = 0;
  STDMETHOD(GetBandGain3)(int* value) = 0;
  STDMETHOD(GetBandGain4)(int* value) = 0;
  STDMETHOD(GetBandGain5)(int* value) = 0;
  STDMETHOD(GetBandGain6)(int* value) = 0;
  STDMETHOD(GetBandGain7)(int* value) = 0;
  STDMETHOD(GetBandGain8)(int* value) = 0;
  STDMETHOD(GetBandGain9)(int* value) = 0;
  STDMETHOD(GetBandGain10)(int* value) = 0;
  STDMETHOD(GetBandGain11)(int* value) = 0;
  STDMETHOD(GetBandGain12)(int* value) = 0;
  STDMETHOD(GetBandGain13)(int* value) = 0;
  STDMETHOD(GetBandGain14)(int* value) = 0;
  STDMETHOD(GetBandGain15)(int* value) = 0;
  STDMETHOD(GetBandGain16)(int* value) = 0;
  STDMETHOD(GetBandGain17)(int* value) = 0;
  STDMETHOD(GetBandGain18)(int* value) = 0;
  STDMETHOD(GetBandGain19)(int* value) = 0;
  STDMETHOD(GetMasterGain)(int* value) = 0;
  STDMETHOD(GetFirMode)(int* value) = 0;
  // The rate the pages work at (not the stream's); also the call's result.
  STDMETHOD(GetSampleRate)(int* rate) = 0;
  STDMETHOD(SetBandGain0)(int value) = 0;
  STDMETHOD(SetBandGain1)(int value) = 0;
  STDMETHOD(SetBandGain2)(int value) = 0;
  STDMETHOD(SetBandGain3)(int value) = 0;
  STDMETHOD(SetBandGain4)(int value) = 0;
  STDMETHOD(SetBandGain5)(int value) = 0;
  STDMETHOD(SetBandGain6)(int value) = 0;
  STDMETHOD(SetBandGain7)(int value) = 0;
  STDMETHOD(SetBandGain8)(int value) = 0;
  STDMETHOD(SetBandGain9)(int value) = 0;
  STDMETHOD(SetBandGain10)(int value) = 0;
  STDMETHOD(SetBandGain11)(int value) = 0;
  STDMETHOD(SetBandGain12)(int value) = 0;
  STDMETHOD(SetBandGain13)(int value) = 0;
  STDMETHOD(SetBandGain14)(int value) = 0;
  STDMETHOD(SetBandGain15)(int value) = 0;
  STDMETHOD(SetBandGain16)(int value) = 0;
  STDMETHOD(SetBandGain17)(int value) = 0;
  STDMETHOD(SetBandGain18)(int value) = 0;
  STDMETHOD(SetBandGain19)(int value) = 0;
  STDMETHOD(SetMasterGain)(int value) = 0;
  STDMETHOD(SetFirMode)(int value) = 0;
  // Stores the pages' rate unchecked.
  STDMETHOD(SetSampleRate)(int rate) = 0;
  // Every band and the master at 0 dB, IIR mode.
  STDMETHOD(ResetParams)() = 0;
  STDMETHOD(GetParams)(GraphicEqSettings* block) = 0;
  // Clamps every field; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const GraphicEqSettings* block) = 0;
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(int which, WAVEFORMATEX* format) = 0;
  // Posts WM_COMMAND (id, code) to `window` on changes; id 0 unregisters it. 4 windows.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
};

VS_INTERFACE_IID(IGraphicEqParams, IID_IGraphicEqParams);
