// WaveOut: playing buffers of wave data on an output device. Devices are the back end's PCMs, the
// default one first as device 0; WAVE_MAPPER opens the default one.
#pragma once

#include "audio/buffering.h"
#include "audio/wave_types.h"

VS_API UINT waveOutGetNumDevs();
// The product name is the device name cut to MAXPNAMELEN - 1 characters; VsWaveOutGetDeviceName
// gives the full one.
VS_API MMRESULT waveOutGetDevCapsA(UINT_PTR deviceId, LPWAVEOUTCAPSA caps, UINT size);
VS_API MMRESULT waveOutGetErrorTextA(MMRESULT error, LPSTR text, UINT size);

VS_API MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                            DWORD_PTR instance, DWORD flags);
VS_API MMRESULT waveOutClose(HWAVEOUT device);
VS_API MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
VS_API MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
// The header comes back with WHDR_DONE (and WOM_DONE) once its frames have been heard.
VS_API MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size);
VS_API MMRESULT waveOutPause(HWAVEOUT device);
VS_API MMRESULT waveOutRestart(HWAVEOUT device);
VS_API MMRESULT waveOutReset(HWAVEOUT device);
// TIME_SAMPLES, TIME_BYTES and TIME_MS; any other kind is answered in TIME_BYTES.
VS_API MMRESULT waveOutGetPosition(HWAVEOUT device, LPMMTIME time, UINT size);

// The device's full name (what settings store); MMSYSERR_BADDEVICEID, MMSYSERR_INVALPARAM for a
// missing or too small buffer.
VS_API MMRESULT VsWaveOutGetDeviceName(UINT deviceId, LPSTR name, UINT size);
// The position in frames, 64 bits wide: it never wraps.
VS_API MMRESULT VsWaveOutGetPlayedFrames(HWAVEOUT device, ULONGLONG* frames);
// Underruns the device recovered from since it was opened.
VS_API MMRESULT VsWaveOutGetXrunCount(HWAVEOUT device, UINT* count);
