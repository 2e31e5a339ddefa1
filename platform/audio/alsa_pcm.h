// A PCM stream over ALSA, and ALSA's device list.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>

#include "audio/pcm_stream.h"

namespace vs::audio {

class AlsaPcm : public PcmStream {
 public:
  // Takes ownership of an opened and configured handle.
  AlsaPcm(snd_pcm_t* pcm, PcmDirection direction, bool canPause);
  ~AlsaPcm() override;
  AlsaPcm(const AlsaPcm&) = delete;
  AlsaPcm& operator=(const AlsaPcm&) = delete;

  static MMRESULT Open(const std::string& name, PcmDirection direction, const PcmFormat& format,
                       const PcmBuffering& buffering, std::unique_ptr<PcmStream>* stream);

  MMRESULT Write(const void* data, UINT frames, UINT* written) override;
  MMRESULT Read(void* data, UINT frames, UINT* read) override;
  MMRESULT Delay(ULONGLONG* frames) override;
  MMRESULT Pause(bool pause) override;
  MMRESULT Drop() override;
  MMRESULT Start() override;
  UINT XrunCount() const override { return xruns_.load(); }

 private:
  // Recovers from an xrun or suspend (counted); false when the error is not one of those.
  bool Recover(int error);

  snd_pcm_t* pcm_;
  const PcmDirection direction_;
  const bool canPause_;
  std::atomic<UINT> xruns_{0};
};

std::vector<std::string> AlsaDevices(PcmDirection direction);
// alsa-lib's error lines go to the debug output rather than stderr.
void RouteAlsaErrors();
DeviceCaps AlsaProbe(const std::string& name, PcmDirection direction);

}  // namespace vs::audio
