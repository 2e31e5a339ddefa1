// WaveIn: recording into buffers from an input device. Devices are the back end's capture PCMs, the
// default one first as device 0; WAVE_MAPPER opens the default one. The null input delivers the
// signal of audio/null_signal.h.
#pragma once

#include "audio/buffering.h"
#include "audio/wave_types.h"

VS_API UINT waveInGetNumDevs();
VS_API MMRESULT waveInGetDevCapsA(UINT_PTR deviceId, LPWAVEINCAPSA caps, UINT size);
VS_API MMRESULT waveInGetErrorTextA(MMRESULT error, LPSTR text, UINT size);

VS_API MMRESULT waveInOpen(LPHWAVEIN device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                           DWORD_PTR instance, DWORD flags);
VS_API MMRESULT waveInClose(HWAVEIN device);
VS_API MMRESULT waveInPrepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size);
VS_API MMRESULT waveInUnprepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size);
// The header comes back with WHDR_DONE (and WIM_DATA) when full, or with what it holds on a stop.
VS_API MMRESULT waveInAddBuffer(HWAVEIN device, LPWAVEHDR header, UINT size);
VS_API MMRESULT waveInStart(HWAVEIN device);
VS_API MMRESULT waveInStop(HWAVEIN device);
VS_API MMRESULT waveInReset(HWAVEIN device);
VS_API MMRESULT waveInGetPosition(HWAVEIN device, LPMMTIME time, UINT size);

VS_API MMRESULT VsWaveInGetDeviceName(UINT deviceId, LPSTR name, UINT size);
VS_API MMRESULT VsWaveInGetXrunCount(HWAVEIN device, UINT* count);
