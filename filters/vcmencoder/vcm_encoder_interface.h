// The video compression manager encoder's class id and its compressor choice.
#pragma once

#include "com/unknown.h"
#include "dshow/vfw_dialogs.h"
#include "kernel/types.h"

// {61606B89-9FE0-49E1-AD6C-E1DDAAC358A1}
inline constexpr CLSID CLSID_VcmEncoder = {0x61606B89, 0x9FE0, 0x49E1, {0xAD, 0x6C, 0xE1, 0xDD, 0xAA, 0xC3, 0x58, 0xA1}};
inline constexpr IID IID_IVcmCodecSelect = {0x001025FD, 0x436A, 0x44BE, {0x88, 0x10, 0x14, 0xB4, 0x46, 0x21, 0x42, 0xF4}};

struct IVcmCodecSelect : IUnknown {
  // Closes the open compressor and opens the one of `fourcc`; S_OK even when none opens (the
  // filter then refuses every input). Only while the filter is stopped.
  STDMETHOD(SetCompressor)(DWORD fourcc) PURE;
};

VS_INTERFACE_IID(IVcmCodecSelect, IID_IVcmCodecSelect);
