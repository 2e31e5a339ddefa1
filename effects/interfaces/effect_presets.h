// The built-in presets every effect filter answers: a count, a name per preset and its application.
#pragma once

#include "com/unknown.h"

inline constexpr IID IID_IEffectPresets = {0x36A22460, 0x0CC9, 0x11D0, {0x85, 0x74, 0x00, 0xA0, 0xC9, 0x05, 0x39, 0x12}};

struct IEffectPresets : IUnknown {
  STDMETHOD(GetPresetCount)(int* count) = 0;
  // The preset's name from the plug-in's string table, at most `cch` characters with the terminator;
  // E_INVALIDARG for an index outside 0..count-1.
  STDMETHOD(GetPresetName)(int index, WCHAR* name, int cch) = 0;
  // Passes the preset's parameter block to the parameter interface's SetParams.
  STDMETHOD(ApplyPreset)(int index) = 0;
};

VS_INTERFACE_IID(IEffectPresets, IID_IEffectPresets);
