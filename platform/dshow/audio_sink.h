// Where an audio renderer's samples go: a WaveOut device or a DirectSound streaming buffer. A sink
// opens paused; Write queues data (waiting for room), Play and Pause move the device, Reset drops
// what is queued. Every call may come from any thread.
#pragma once

#include <memory>

#include "audio/wave_types.h"
#include "com/unknown.h"

namespace vs::dshow {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Queues all of `data`; S_FALSE when `abort` was signalled first.
  virtual HRESULT Write(const BYTE* data, DWORD bytes, HANDLE abort) = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Reset() = 0;
  // Waits until everything queued has been heard; false when `abort` was signalled first.
  virtual bool Drain(HANDLE abort) = 0;
  // The bytes heard since the sink opened or was last reset; true while the device is playing
  // queued data.
  virtual bool Position(ULONGLONG* playedBytes) = 0;
};

// A WaveOut device by id (WAVE_MAPPER: the default one).
HRESULT OpenWaveOutSink(UINT deviceId, const WAVEFORMATEX& format, std::unique_ptr<AudioSink>* sink);
// A DirectSound device by GUID (null: the default one).
HRESULT OpenDirectSoundSink(const GUID* device, const WAVEFORMATEX& format, std::unique_ptr<AudioSink>* sink);

}  // namespace vs::dshow
