// The lo-fi effect (VsFxLoFi): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_LoFiFilter = {0x60599078, 0xB6F9, 0x4E15, {0xBF, 0xD8, 0x12, 0xE0, 0xFF, 0x2E, 0x89, 0x49}};
inline constexpr CLSID CLSID_LoFiPage = {0x2A214037, 0x8B21, 0x49EF, {0xB0, 0x08, 0xE4, 0x21, 0x5F, 0x38, 0xE7, 0xC7}};
inline constexpr IID IID_ILoFiParams = {0xF82510B6, 0xD1EB, 0x4AE5, {0x85, 0x81, 0xD8, 0x71, 0xEB, 0xC9, 0x0A, 0xE9}};

// Stored as 16 bytes: four int32.
struct LoFiParamBlock {
  int32_t type;              // 0 averaging, 1 random within the group's range, 2 smearing
  int32_t reduceFrequency;   // 0 or 1: hold one value per group
  int32_t reduceBits;        // 0 or 1: remove amount - 1 bits
  int32_t amount;            // 1..16: group length and bits removed + 1
};

struct ILoFiParams : IUnknown {
  STDMETHOD(GetParams)(LoFiParamBlock* block) = 0;
  STDMETHOD(SetParams)(const LoFiParamBlock* block) = 0;
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format) = 0;
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetType)(int* type) = 0;
  STDMETHOD(SetType)(int type) = 0;
  STDMETHOD(GetReduceFrequency)(int* on) = 0;
  STDMETHOD(SetReduceFrequency)(int on) = 0;
  STDMETHOD(GetReduceBits)(int* on) = 0;
  STDMETHOD(SetReduceBits)(int on) = 0;
  STDMETHOD(GetAmount)(int* amount) = 0;
  STDMETHOD(SetAmount)(int amount) = 0;
};

VS_INTERFACE_IID(ILoFiParams, IID_ILoFiParams);
