// Creation of the engine's renderers and captures.
#pragma once

#include "engine/devices/device_interfaces.h"

// Kind 0 WaveOut, 1 DirectSound; E_OUTOFMEMORY for any other kind (out untouched) or a failed
// construction.
HRESULT CreateSoundRenderer(LONG kind, ISoundRenderer** out);
HRESULT CreateWaveInCapture(ISoundCapture** out);
// Rebuilds the DirectSound and then the WaveOut list, as the engine's first start does.
void RefreshDeviceListsAtStart();
