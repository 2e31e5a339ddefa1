// The filter (VsFxFilter): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_FilterEffect = {0x8D0F93DB, 0x1173, 0x49AC, {0xBA, 0x0D, 0x25, 0xD2, 0x58, 0x09, 0x01, 0xC4}};
inline constexpr CLSID CLSID_FilterPage = {0xE2AB1774, 0x4372, 0x4F90, {0xA9, 0xF4, 0x52, 0x35, 0x0A, 0xBE, 0x09, 0xCE}};
inline constexpr IID IID_IFilterParams = {0x65525C25, 0x6310, 0x4B90, {0x9D, 0x3A, 0xAA, 0xCC, 0xDA, 0x54, 0x3A, 0x16}};

// Stored as 12 bytes: three int32.
struct FilterParamBlock {
  int32_t cutoff;  // Hz, 20..96000
  int32_t type;    // 0 low-pass, 1 high-pass
  int32_t slope;   // 0 first order (-6 dB/Oct.), 1 second order (-12 dB/Oct.)
};

inline constexpr int32_t kFilterMinCutoff = 20;
inline constexpr int32_t kFilterMaxCutoff = 96000;

struct IFilterParams : IUnknown {
  // The sample rate the page draws its response for; the host sets the document's. Not range-checked.
  STDMETHOD(GetSampleRate)(int* rate) = 0;
  STDMETHOD(SetSampleRate)(int rate) = 0;
  STDMETHOD(GetParams)(FilterParamBlock* block) = 0;
  // Clamps every field; marks the record changed even when nothing differs.
  STDMETHOD(SetParams)(const FilterParamBlock* block) = 0;
  // The connected format's first 18 bytes; VFW_E_NOT_CONNECTED before connection.
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format) = 0;
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetCutoff)(int* hz) = 0;
  STDMETHOD(SetCutoff)(int hz) = 0;
  STDMETHOD(GetType)(int* type) = 0;
  STDMETHOD(SetType)(int type) = 0;
  STDMETHOD(GetSlope)(int* slope) = 0;
  STDMETHOD(SetSlope)(int slope) = 0;
};

VS_INTERFACE_IID(IFilterParams, IID_IFilterParams);
