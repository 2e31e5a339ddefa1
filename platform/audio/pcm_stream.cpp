/*
 * Sends device listing, probing and opening to ALSA or the null device, as the environment selects
 * at each call. It also keeps two process-wide settings in atomics: the null device kinds to hide
 * and the buffering chosen for each direction. A buffering choice takes effect when BufferingFor
 * is next asked; it does not reach streams that are already open.
 */
#include "audio/pcm_stream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "audio/alsa_pcm.h"
#include "audio/buffering.h"
#include "audio/null_devices.h"
#include "audio/null_pcm.h"

namespace vs::audio {
namespace {

const char kNullDevice[] = "Null";

// A period of zero means that no choice was made and BufferingFor uses its defaults.
struct BufferingChoice {
  std::atomic<UINT> periodMilliseconds{0};
  std::atomic<UINT> periodCount{0};
};

BufferingChoice& ChoiceFor(PcmDirection direction) {
  static BufferingChoice playback;
  static BufferingChoice capture;
  return direction == PcmDirection::Playback ? playback : capture;
}

MMRESULT SetChoice(PcmDirection direction, UINT periodMilliseconds, UINT periodCount) {
  bool reset = periodMilliseconds == 0 && periodCount == 0;
  // Two zeros clear the choice. Otherwise both values must be in range, so 50 ms with a count of 0
  // is refused and the earlier choice stays.
  if (!reset && (periodMilliseconds < 10 || periodMilliseconds > 2000 || periodCount < 2 || periodCount > 64)) {
    return MMSYSERR_INVALPARAM;
  }
  ChoiceFor(direction).periodMilliseconds = periodMilliseconds;
  ChoiceFor(direction).periodCount = periodCount;
  return MMSYSERR_NOERROR;
}

std::atomic<DWORD>& HiddenKinds() {
  static std::atomic<DWORD> kinds{0};
  return kinds;
}

}  // namespace

bool NullHidden(DWORD kind) { return (HiddenKinds() & kind) != 0; }

// The values are matched exactly; an unset or unknown one means ALSA.
AudioBackend CurrentBackend() {
  const char* value = std::getenv("VS_AUDIO");
  if (value && std::strcmp(value, "null") == 0) return AudioBackend::Null;
  if (value && std::strcmp(value, "null-fast") == 0) return AudioBackend::NullFast;
  return AudioBackend::Alsa;
}

std::vector<std::string> ListDevices(PcmDirection direction) {
  if (CurrentBackend() != AudioBackend::Alsa) {
    if (NullHidden(direction == PcmDirection::Playback ? VS_NULL_WAVE_OUT : VS_NULL_WAVE_IN)) return {};
    return {kNullDevice};
  }
  return AlsaDevices(direction);
}

DeviceCaps ProbeDevice(const std::string& name, PcmDirection direction) {
  // The null device reports the same capabilities for any name and either direction.
  if (CurrentBackend() != AudioBackend::Alsa) return DeviceCaps{0xFFF, 8};
  return AlsaProbe(name, direction);
}

MMRESULT OpenPcm(const std::string& name, PcmDirection direction, const PcmFormat& format,
                 const PcmBuffering& buffering, std::unique_ptr<PcmStream>* stream) {
  // Read once, so that the whole open works with one back end even if the variable changes
  // meanwhile.
  AudioBackend backend = CurrentBackend();
  if (backend == AudioBackend::Alsa) return AlsaPcm::Open(name, direction, format, buffering, stream);
  // Hiding applies to opening as well as listing, so a name kept from an earlier list fails too.
  if (name != kNullDevice || NullHidden(direction == PcmDirection::Playback ? VS_NULL_WAVE_OUT : VS_NULL_WAVE_IN))
    return MMSYSERR_BADDEVICEID;
  *stream = std::make_unique<NullPcm>(direction, format, buffering, backend == AudioBackend::NullFast);
  return MMSYSERR_NOERROR;
}

PcmBuffering BufferingFor(PcmDirection direction, UINT rate) {
  UINT milliseconds = ChoiceFor(direction).periodMilliseconds;
  UINT count = ChoiceFor(direction).periodCount;
  if (milliseconds == 0) {
    milliseconds = 50;
    count = 4;
  }
  PcmBuffering buffering;
  // At 44100 Hz, 50 ms make 2205 frames, and four periods a buffer of 8820. The lower bound
  // matters at tiny rates: 10 Hz would otherwise give a period of zero frames.
  buffering.periodFrames = std::max<UINT>(1, static_cast<UINT>(ULONGLONG{rate} * milliseconds / 1000));
  buffering.bufferFrames = buffering.periodFrames * count;
  return buffering;
}

}  // namespace vs::audio

// Replaces the whole set, so kinds hidden earlier and not named now appear again.
VS_API void VsNullHideDevices(DWORD kinds) { vs::audio::HiddenKinds() = kinds; }

VS_API MMRESULT VsWaveOutSetBuffering(UINT periodMilliseconds, UINT periodCount) {
  return vs::audio::SetChoice(vs::audio::PcmDirection::Playback, periodMilliseconds, periodCount);
}

VS_API MMRESULT VsWaveInSetBuffering(UINT periodMilliseconds, UINT periodCount) {
  return vs::audio::SetChoice(vs::audio::PcmDirection::Capture, periodMilliseconds, periodCount);
}
