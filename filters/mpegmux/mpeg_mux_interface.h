// The MPEG muxer's class id and its control interface: appending, the video duration seen, and the
// time ranges cut out of the input.
#pragma once

#include <cstdint>
#include <vector>

#include "com/unknown.h"
#include "kernel/types.h"

// {E7CF3339-0886-4CF1-B5DE-C9E8828A776D}
inline constexpr CLSID CLSID_MpegMux = {0xE7CF3339, 0x0886, 0x4CF1, {0xB5, 0xDE, 0xC9, 0xE8, 0x82, 0x8A, 0x77, 0x6D}};
// {E378A4F7-1909-425B-AB57-A078BC8B3C1D}
inline constexpr IID IID_IMpegMuxControl = {0xE378A4F7, 0x1909, 0x425B, {0xAB, 0x57, 0xA0, 0x78, 0xBC, 0x8B, 0x3C, 0x1D}};

// A time range in 100 ns; kOpenTime (both halves all ones) leaves an end open.
constexpr int64_t kOpenTime = -1;
struct MuxRange {
  int64_t start = kOpenTime;
  int64_t stop = kOpenTime;
};
using MuxRangeList = std::vector<MuxRange>;

struct IMpegMuxControl : IUnknown {
  // Appends to the output file and continues the stamps of the previous run. For a stopped filter.
  STDMETHOD_(void, SetAppend)(BYTE append) PURE;
  // Pictures seen times the frame duration, in 100 ns; a null pointer is ignored.
  STDMETHOD_(void, GetVideoDuration)(LONGLONG* duration) PURE;
  // Replaces the ranges with a copy of `ranges`; a null pointer is ignored. For a stopped filter;
  // they follow each other in time and take effect at the next start.
  STDMETHOD_(void, SetRanges)(const MuxRangeList* ranges) PURE;
};

VS_INTERFACE_IID(IMpegMuxControl, IID_IMpegMuxControl);
