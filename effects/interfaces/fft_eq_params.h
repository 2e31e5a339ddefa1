// The FFT equalizer (VsFxFftEq): its classes, its parameter block and its parameter interface.
// The host runs an analysis pass first (SetAnalysisMode(1)), reads the spectrum through
// GetAnalyzer, writes a target curve through GetCurve, and then runs in equalizer mode.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

class FrequencyAnalyzer;

inline constexpr CLSID CLSID_FftEqFilter = {0xEF4D9D04, 0x505C, 0x4A4E, {0xB2, 0x7F, 0x44, 0x46, 0x7A, 0x22, 0x7F, 0xE8}};
inline constexpr CLSID CLSID_FftEqPage = {0x4AF82192, 0x6D0E, 0x47D8, {0xA6, 0x23, 0x02, 0xB9, 0xE3, 0xD2, 0x2B, 0x01}};
inline constexpr IID IID_IFftEqParams = {0xE5E6D737, 0xA124, 0x4F0F, {0x8D, 0x22, 0x58, 0xDF, 0xD9, 0x60, 0x3A, 0xD3}};

// Stored as 36 bytes: nine int32 in this order.
struct FftEqSettings {
  int32_t bits;         // 8..32; kept, not used
  int32_t sampleRate;   // 2000..192000; kept, not used
  int32_t fftSize;      // 128..65536; used as the next power of two
  int32_t overlapSize;  // 0..65535; used as at most fftSize - 1
  int32_t windowType;   // 0..5, the analyzer's window
  int32_t levelMin;     // -299..100 dB, bottom of the page's level axis
  int32_t levelMax;     // -299..100 dB, top of the page's level axis
  int32_t linearScale;  // 0 logarithmic, 1 linear frequency axis
  int32_t channel;      // 0..5: the channel the page shows and edits
};

inline constexpr int kFftEqMinSize = 128;
inline constexpr int kFftEqMaxSize = 65536;
// Gains in dB, one per bin 0 .. N/2 for N up to the largest size.
inline constexpr int kFftEqCurveLength = kFftEqMaxSize / 2 + 1;

struct IFftEqParams : IUnknown {
  STDMETHOD(GetParams)(FftEqSettings* block) = 0;
  // Clamps each field; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const FftEqSettings* block) = 0;
  // The current analyzer, owned by the filter (no reference is taken).
  STDMETHOD(GetAnalyzer)(FrequencyAnalyzer** analyzer) = 0;
  // The curve's kFftEqCurveLength gains, owned by the filter; change it only while no run streams.
  STDMETHOD(GetCurve)(double** curve) = 0;
  // 1 analysis, 0 equalizer; read at every start of streaming and every block.
  STDMETHOD(SetAnalysisMode)(int analysis) = 0;
  // Keeps the current analyzer aside and makes a copy of it current.
  STDMETHOD(SaveAnalyzer)() = 0;
  // discard != 0 brings the kept analyzer back; 0 drops it and keeps the current one. No kept
  // analyzer: nothing changes.
  STDMETHOD(RestoreAnalyzer)(int discard) = 0;
  STDMETHOD(GetBits)(int* value) = 0;
  STDMETHOD(GetSampleRate)(int* value) = 0;
  STDMETHOD(GetFftSize)(int* value) = 0;
  STDMETHOD(GetOverlapSize)(int* value) = 0;
  STDMETHOD(GetWindowType)(int* value) = 0;
  STDMETHOD(GetLevelMin)(int* value) = 0;
  STDMETHOD(GetLevelMax)(int* value) = 0;
  STDMETHOD(GetLinearScale)(int* value) = 0;
  STDMETHOD(GetChannel)(int* value) = 0;
  STDMETHOD(SetBits)(int value) = 0;
  STDMETHOD(SetSampleRate)(int value) = 0;
  STDMETHOD(SetFftSize)(int value) = 0;
  STDMETHOD(SetOverlapSize)(int value) = 0;
  STDMETHOD(SetWindowType)(int value) = 0;
  STDMETHOD(SetLevelMin)(int value) = 0;
  STDMETHOD(SetLevelMax)(int value) = 0;
  STDMETHOD(SetLinearScale)(int value) = 0;
  STDMETHOD(SetChannel)(int value) = 0;
  // 0 the input, 1 the output format's first 18 bytes; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(int which, WAVEFORMATEX* format) = 0;
  // Posts WM_COMMAND (id, code) to `window` on changes; id 0 unregisters it.
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
};

VS_INTERFACE_IID(IFftEqParams, IID_IFftEqParams);
