// The find-space filter's identity and its private interface: where sound resumes after a quiet
// stretch of at least a set duration.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr CLSID CLSID_FindSpace = {0xE8ADC520, 0xC130, 0x48BD, {0x9F, 0x7C, 0x52, 0x90, 0xCF, 0xBA, 0xDC, 0xF6}};
inline constexpr CLSID CLSID_FindSpacePropertyPage = {0xBE07C22B, 0x14C5, 0x4344, {0x86, 0x1A, 0xEF, 0xF8, 0xEA, 0x33, 0xC2, 0x5C}};
inline constexpr IID IID_IFindSpace = {0x3E125FFE, 0x5356, 0x4417, {0x80, 0x6C, 0x7D, 0xBA, 0xF0, 0x8D, 0x1F, 0xC9}};

struct IFindSpace : IUnknown {
  // Values, not result codes.
  STDMETHOD_(LONG, GetSpaceCount)() PURE;
  // In bytes per channel from the start of the run: half of it is the frame.
  STDMETHOD_(int64_t, GetSpacePosition)(LONG index) PURE;
  // Magnitudes at or below `floor` are quiet; a block is loud when twice a channel's sum of
  // louder magnitudes exceeds `limit`; a quiet stretch counts from `silenceMs`. Returns 0.
  STDMETHOD_(LONG, SetSpaceParameters)(LONG floor, LONG limit, LONG silenceMs) PURE;
};

VS_INTERFACE_IID(IFindSpace, IID_IFindSpace);
