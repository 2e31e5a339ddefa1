// The floating-point control word: exception masks and rounding, set in both the SSE control
// register and the x87 control word. Outside code (plug-ins) may unmask exceptions; the callers
// mask them again after it has run.
#pragma once

#include "kernel/types.h"

inline constexpr unsigned int _EM_INEXACT = 0x00000001;
inline constexpr unsigned int _EM_UNDERFLOW = 0x00000002;
inline constexpr unsigned int _EM_OVERFLOW = 0x00000004;
inline constexpr unsigned int _EM_ZERODIVIDE = 0x00000008;
inline constexpr unsigned int _EM_INVALID = 0x00000010;
inline constexpr unsigned int _EM_DENORMAL = 0x00080000;
inline constexpr unsigned int _MCW_EM = 0x0008001F;
inline constexpr unsigned int _RC_NEAR = 0x00000000;
inline constexpr unsigned int _RC_DOWN = 0x00000100;
inline constexpr unsigned int _RC_UP = 0x00000200;
inline constexpr unsigned int _RC_CHOP = 0x00000300;
inline constexpr unsigned int _MCW_RC = 0x00000300;

// Changes the bits of `mask` to those of `value` and returns the word as it was before; a mask
// of 0 only reads it. Bits outside the exception masks and rounding are ignored.
VS_API unsigned int _control87(unsigned int value, unsigned int mask);
VS_API unsigned int _controlfp(unsigned int value, unsigned int mask);
