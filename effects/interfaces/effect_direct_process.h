// Runs an effect on buffers of 32-bit float samples without a filter graph.
#pragma once

#include "com/unknown.h"

inline constexpr IID IID_IEffectDirectProcess = {0x8568D2A1, 0x2A86, 0x11D3, {0x9E, 0x94, 0x00, 0xC0, 0x4F, 0x68, 0xBE, 0x44}};

struct IEffectDirectProcess : IUnknown {
  // Sets the format to extensible 32-bit float of that layout and starts the core.
  STDMETHOD(Begin)(int channels, int sampleRate) = 0;
  // Processes `frames` interleaved frames in place; `drain` nonzero processes nothing, marks the
  // parameters as not yet taken and answers S_FALSE.
  STDMETHOD(Process)(float* buffer, int frames, int drain, int reserved) = 0;
  // Frames the effect still holds back: always 0, S_FALSE.
  STDMETHOD(GetTailLength)(int frames, int* tail) = 0;
  STDMETHOD(End)() = 0;
  // S_OK when the parameters changed since the core last took them, else S_FALSE.
  STDMETHOD(IsChanged)() = 0;
  // Hands changed parameters (or, with `force`, the current ones) to the core; S_FALSE when none.
  STDMETHOD(ApplyChanges)(int force, int reserved1, int reserved2) = 0;
};

VS_INTERFACE_IID(IEffectDirectProcess, IID_IEffectDirectProcess);
