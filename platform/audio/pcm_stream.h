// One open PCM stream of a back end (ALSA or the null device), as the wave devices drive it. A stream
// is driven by its device's own thread; Delay may also be asked from another thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/pcm_format.h"

namespace vs::audio {

enum class PcmDirection { Playback, Capture };

struct PcmBuffering {
  UINT periodFrames = 0;
  UINT bufferFrames = 0;
};

class PcmStream {
 public:
  virtual ~PcmStream() = default;
  // Blocks until the device takes some of the frames (at most about a period's time); an xrun is
  // recovered and counted. MMSYSERR_NODRIVER when the device has gone away.
  virtual MMRESULT Write(const void* data, UINT frames, UINT* written) = 0;
  // Blocks until some frames have been captured; fills at most `frames`.
  virtual MMRESULT Read(void* data, UINT frames, UINT* read) = 0;
  // Playback: frames written and not yet heard. Capture: frames captured and not yet read.
  virtual MMRESULT Delay(ULONGLONG* frames) = 0;
  virtual MMRESULT Pause(bool pause) = 0;
  // Discards everything queued; the stream then takes new data as if just opened.
  virtual MMRESULT Drop() = 0;
  // Starts a stream whose queued data is below the start threshold (the last frames of a take), or
  // a capture.
  virtual MMRESULT Start() = 0;
  virtual UINT XrunCount() const = 0;
};

enum class AudioBackend { Alsa, Null, NullFast };
// VS_AUDIO, read at every call so that a process can use both.
AudioBackend CurrentBackend();

// The devices of one direction, the default one first.
std::vector<std::string> ListDevices(PcmDirection direction);

struct DeviceCaps {
  DWORD formats = 0;
  WORD channels = 0;
};
DeviceCaps ProbeDevice(const std::string& name, PcmDirection direction);

// Opens the device by its name; the wave mapper's name is the default device's.
MMRESULT OpenPcm(const std::string& name, PcmDirection direction, const PcmFormat& format,
                 const PcmBuffering& buffering, std::unique_ptr<PcmStream>* stream);

// The buffering for a new stream: the owner's choice (see the VsWave*SetBuffering calls) or, when
// it has none, 50 ms periods, four of them.
PcmBuffering BufferingFor(PcmDirection direction, UINT rate);

}  // namespace vs::audio
