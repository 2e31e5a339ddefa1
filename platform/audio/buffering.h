// The owner's choice of device buffering: the engine sets it from its buffer-length and count
// settings before it opens a device; it applies to every later open of that direction.
#pragma once

#include "audio/wave_types.h"

// One period of `periodMilliseconds` (10 .. 2000), `periodCount` of them (2 .. 64) in the device's
// ring. MMSYSERR_INVALPARAM outside those ranges; 0, 0 goes back to the default (50 ms, four).
VS_API MMRESULT VsWaveOutSetBuffering(UINT periodMilliseconds, UINT periodCount);
VS_API MMRESULT VsWaveInSetBuffering(UINT periodMilliseconds, UINT periodCount);
