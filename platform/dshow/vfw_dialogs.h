// The dialogs of a video compressor behind a filter: configuration and about boxes.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"
#include "user/windows.h"

enum VfwCompressDialogs {
  VfwCompressDialog_Config = 0x01,
  VfwCompressDialog_About = 0x02,
  VfwCompressDialog_QueryConfig = 0x04,
  VfwCompressDialog_QueryAbout = 0x08,
};

inline constexpr IID IID_IAMVfwCompressDialogs = {
    0xD8D715A3, 0x6E5E, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};

struct IAMVfwCompressDialogs : IUnknown {
  // S_OK when the dialog was shown (or, for the queries, exists), else S_FALSE.
  STDMETHOD(ShowDialog)(int dialog, HWND hwnd) PURE;
  STDMETHOD(GetState)(void* state, int* size) PURE;
  STDMETHOD(SetState)(void* state, int size) PURE;
  STDMETHOD(SendDriverMessage)(int message, long param1, long param2) PURE;
};

VS_INTERFACE_IID(IAMVfwCompressDialogs, IID_IAMVfwCompressDialogs);
