// Tests of device lists: the null back end can hide its devices of some kinds, as on a machine
// without them.
#pragma once

#include "kernel/types.h"

#define VS_NULL_WAVE_OUT 0x1
#define VS_NULL_WAVE_IN 0x2
#define VS_NULL_MIDI_OUT 0x4
#define VS_NULL_MIDI_IN 0x8

// Kinds hidden from now on (0 shows them all again).
VS_API void VsNullHideDevices(DWORD kinds);

namespace vs::audio {
bool NullHidden(DWORD kind);
}  // namespace vs::audio

// The null mixer as it starts: both sources with `channels` channels (1 or 2) at level 32768, the
// microphone chosen.
VS_API void VsNullMixerReset(DWORD channels);
