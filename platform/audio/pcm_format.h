// What a wave format record means for a device: sample encoding, container and frame size.
#pragma once

#include "audio/wave_types.h"

namespace vs::audio {

enum class SampleEncoding { UnsignedInt, SignedInt, Float };

struct PcmFormat {
  SampleEncoding encoding = SampleEncoding::SignedInt;
  UINT channels = 0;
  UINT rate = 0;
  UINT containerBytes = 0;  // bytes of one sample in memory
  UINT validBits = 0;       // significant bits, left-justified in the container
  UINT blockAlign = 0;      // bytes of one frame: the unit of every device byte count

  ULONGLONG BytesToFrames(ULONGLONG bytes) const { return bytes / blockAlign; }
  ULONGLONG FramesToBytes(ULONGLONG frames) const { return frames * blockAlign; }
};

// Reads a plain, float or extensible format; WAVERR_BADFORMAT for anything a device cannot play
// (unknown tag or sub-format, a block align that is not channels times the container, zero rate).
MMRESULT ParseWaveFormat(const WAVEFORMATEX* format, PcmFormat* out);

}  // namespace vs::audio
