// The normalize effect (VsFxNormalize): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_NormalizeFilter = {0xDA6A8EEF, 0x8EF9, 0x41EB, {0x99, 0x37, 0xAF, 0x22, 0xE3, 0x1F, 0xE9, 0x73}};
inline constexpr CLSID CLSID_NormalizePage = {0x4C13587D, 0xBD83, 0x4FAD, {0xA6, 0x11, 0x29, 0x7E, 0x8A, 0x51, 0x67, 0xE1}};
inline constexpr IID IID_INormalizeParams = {0xFDA8D31C, 0x857F, 0x48D0, {0xB4, 0x94, 0x44, 0x64, 0x32, 0xFE, 0x16, 0x9A}};

// Stored as 8 bytes: the target level as a double.
struct NormalizeParamBlock {
  double level;  // percent of full scale, 0..100
};

struct INormalizeParams : IUnknown {
  STDMETHOD(GetParams)(NormalizeParamBlock* block) = 0;
  // Level limited to 0..100; a level that is not a number becomes 0.
  STDMETHOD(SetParams)(const NormalizeParamBlock* block) = 0;
  STDMETHOD(GetLevel)(double* level) = 0;
  // Writes the pass of the current run (1 analysis, 2 processing) and returns it.
  STDMETHOD(GetPass)(int* pass) = 0;
  // Writes the run id and returns it.
  STDMETHOD(GetRunId)(int* id) = 0;
  STDMETHOD(SetLevel)(double level) = 0;
  STDMETHOD(SetPass)(int pass) = 0;
  // Another id than the stored one makes the next run a first analysis.
  STDMETHOD(SetRunId)(int id) = 0;
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format) = 0;
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
};

VS_INTERFACE_IID(INormalizeParams, IID_INormalizeParams);
