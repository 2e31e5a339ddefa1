// Converts a track's samples (8-bit, 16-bit or 32-bit float) to the graph source's output sample
// type one by one, keeping the track's channel layout.
#pragma once

#include "kernel/types.h"

// `sourceBits` 32 is float; `targetFloat` selects float output, else PCM of `targetBits`. The
// bytes written.
DWORD ConvertBlock(BYTE* target, bool targetFloat, WORD targetBits, const BYTE* source, WORD sourceBits, DWORD bytes);
