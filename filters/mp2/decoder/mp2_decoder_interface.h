// The layer II decoder filter's identity and its stream-information interface.
#pragma once

#include "com/unknown.h"
#include "common/mp2/mp2_frame_decoder.h"
#include "kernel/types.h"

inline constexpr CLSID CLSID_Mp2Decoder = {0x137F7040, 0xD81D, 0x4DE0, {0x8A, 0x77, 0xB7, 0x45, 0x9F, 0xDB, 0x0C, 0xC3}};
inline constexpr IID IID_IMp2DecoderInfo = {0xBFF32260, 0x5E4E, 0x442E, {0x84, 0x3A, 0x6C, 0xFD, 0x65, 0x1E, 0x19, 0xCE}};

struct IMp2DecoderInfo : IUnknown {
  // The 40-byte record of the loaded file; E_FAIL for null.
  STDMETHOD(GetStreamInfo)(Mp2StreamInfo* info) PURE;
};

VS_INTERFACE_IID(IMp2DecoderInfo, IID_IMp2DecoderInfo);
