// The IC recorder encoder filter's identity and its private interface.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr CLSID CLSID_RpxEncoder = {0xD0CFA4AF, 0x92C5, 0x4B29, {0x8E, 0xE9, 0x98, 0x20, 0x95, 0x28, 0x61, 0x73}};
inline constexpr CLSID CLSID_RpxEncoderPropertyPage = {
    0x1D1FF4B5, 0x306D, 0x48A7, {0x8F, 0x94, 0xB0, 0xB8, 0xE8, 0x18, 0xF3, 0x7E}};
inline constexpr IID IID_IRpxEncoder = {0xE6FA1A47, 0x3843, 0x4096, {0xAE, 0x51, 0x4C, 0x7E, 0xE8, 0xEC, 0x75, 0x9E}};

struct IRpxEncoder : IUnknown {
  // The recording type (36 ST, 40 STLP, 42 SP, 44 LP), stored as given.
  STDMETHOD_(int, GetMode)() PURE;
  STDMETHOD(SetMode)(int mode) PURE;
  // "Keru IC Recorder File <rate>Hz <bits>bit <channels>(<type>)" in task memory; E_FAIL unconnected.
  STDMETHOD(GetDescription)(LPWSTR* text) PURE;
  // 1 for the four recording types, else 0.
  STDMETHOD_(int, IsModeValid)() PURE;
  // The path whose voice file a recording continues; an empty path changes nothing.
  STDMETHOD(SetProbePath)(const char* path) PURE;
  // The voice editor's version text ("0.0" without a usable editor) in task memory.
  STDMETHOD(GetEditorVersion)(LPWSTR* text) PURE;
};

VS_INTERFACE_IID(IRpxEncoder, IID_IRpxEncoder);
