// The audio renderer filter that every preview and playback graph ends in, chosen by the device
// settings: WaveOut by "WaveOutDevice", or DirectSound by "DirectSoundDevice" when
// "DirectSoundUse" is set. A name picks the first device of that class whose name contains it.
#pragma once

#include "com/unknown.h"

struct IBaseFilter;
struct IEnumMoniker;

HRESULT CreateDeviceEnumerator(REFCLSID category, IEnumMoniker** monikers);
HRESULT CreateAudioRendererFilter(IBaseFilter** filter);
bool IsPlaybackDeviceAvailable();
