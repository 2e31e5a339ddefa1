// The DC offset effect (VsFxDcOffset): its classes, its parameter block and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_DcOffsetFilter = {0x22F395B4, 0x7A49, 0x4BAE, {0x8B, 0xAF, 0x31, 0x48, 0x2A, 0x03, 0xC0, 0x0C}};
inline constexpr CLSID CLSID_DcOffsetPage = {0x872892B8, 0x8105, 0x451C, {0xAE, 0x60, 0xF8, 0xDB, 0x16, 0xD9, 0xA9, 0x4A}};
inline constexpr IID IID_IDcOffsetParams = {0x6121107E, 0x429B, 0x4F46, {0xAF, 0x3B, 0x31, 0xC2, 0xFD, 0x8E, 0xA1, 0xDF}};

// Stored as 8 bytes: int32 mode at 0, int32 manual offset at 4.
struct DcOffsetParamBlock {
  int32_t mode;    // 0 measure and remove (two runs), 1 add the manual offset
  int32_t offset;  // manual offset in the unit the bit depth selects: 8-bit steps, 16-bit steps, else 0.01 %
};

struct IDcOffsetParams : IUnknown {
  STDMETHOD(GetParams)(DcOffsetParamBlock* block) = 0;
  // Mode limited to 0..1, offset stored as it is.
  STDMETHOD(SetParams)(const DcOffsetParamBlock* block) = 0;
  STDMETHOD(GetMode)(int* mode) = 0;
  STDMETHOD(GetOffset)(int* offset) = 0;
  // Writes the pass of the current run (1 analysis, 2 processing) and returns it.
  STDMETHOD(GetPass)(int* pass) = 0;
  STDMETHOD(GetBitsPerSample)(short* bits) = 0;
  // Writes the run id and returns it.
  STDMETHOD(GetRunId)(int* id) = 0;
  STDMETHOD(SetMode)(int mode) = 0;
  STDMETHOD(SetOffset)(int offset) = 0;
  STDMETHOD(SetPass)(int pass) = 0;
  // The unit of the manual offset: 8, 16, or anything else for hundredths of a percent.
  STDMETHOD(SetBitsPerSample)(short bits) = 0;
  // Another id than the stored one makes the next run an analysis.
  STDMETHOD(SetRunId)(int id) = 0;
  // Writes the offset the last analysis measured (16-bit steps, or 0.01 % for float data) and returns it.
  STDMETHOD(GetMeasuredOffset)(int* offset) = 0;
  STDMETHOD(GetMediaFormat)(WAVEFORMATEX* format) = 0;
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
};

VS_INTERFACE_IID(IDcOffsetParams, IID_IDcOffsetParams);
