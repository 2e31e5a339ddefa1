// Checks and look-ups shared by the WaveOut and WaveIn calls.
#pragma once

#include <string>

#include "audio/pcm_stream.h"

namespace vs::audio {

// The device name of an identifier (WAVE_MAPPER is device 0); false for an unknown one.
bool DeviceName(PcmDirection direction, UINT deviceId, std::string* name);
MMRESULT CopyDeviceName(PcmDirection direction, UINT deviceId, LPSTR text, UINT size);
// Fills the fields the two capability records share.
MMRESULT FillCaps(PcmDirection direction, UINT_PTR deviceId, CHAR* name, DWORD* formats, WORD* channels);
// MMSYSERR_INVALPARAM for a missing header, a short size or data missing for a non-empty length.
MMRESULT CheckHeader(const WAVEHDR* header, UINT size);
MMRESULT PrepareHeader(WAVEHDR* header, UINT size);
MMRESULT UnprepareHeader(WAVEHDR* header, UINT size);
MMRESULT ErrorText(MMRESULT error, LPSTR text, UINT size);
// Fills a position record from a frame count.
MMRESULT FillPosition(const PcmFormat& format, ULONGLONG frames, LPMMTIME time, UINT size);

}  // namespace vs::audio
